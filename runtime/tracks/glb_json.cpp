// The GLB container check, the JSON chunk as a token array (nlohmann-json's SAX parser feeds
// the handler below) and the lookups and binary readers over it.
#include "runtime/tracks/glb_json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include <nlohmann/json.hpp>

// Checks the GLB container's layout, turns its JSON chunk into one flat token array, and answers
// lookups and accessor reads from it. The container check points the reader at the JSON and BIN
// bytes, the open call allocates the arrays, the parse fills them, and close releases them; the
// parse needs both earlier steps done. A token index of -1 means "not there" in the lookups, so
// calls can be nested and a missing member falls through to the fallback. Accessor calls resolve
// accessor to bufferView to bytes, checking ranges on the way. Failures leave one line of text in
// a caller's buffer, and allocations are counted in shared statistics.
void glb_alloc_note(glb_alloc_stats* stats, uint64_t old_bytes, uint64_t new_bytes) {
    if (!stats) return;
    // A growing block is noted once with both its sizes, so the peak counts the larger block and
    // not old and new together.
    stats->live = stats->live - old_bytes + new_bytes;
    if (stats->live > stats->peak) stats->peak = stats->live;
}

// The first message wins: a buffer that already holds text is left alone. Callers can therefore
// add a general message after a detailed one without losing the detail, but the buffer must start
// as an empty string.
void glb_vsay(char* out, size_t size, const char* format, va_list args) {
    if (!out || size == 0 || out[0]) return;
    std::vsnprintf(out, size, format, args);
    // One line of text: a control character from the file (in a parser's message) shows as '?'.
    for (char* c = out; *c; c++)
        if ((unsigned char)*c < 32 || *c == 127) *c = '?';
}

void glb_say(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    glb_vsay(out, size, format, args);
    va_end(args);
}

// Assembles the value byte by byte, so p needs no alignment and the host's byte order does not
// matter. The bytes 1C 00 00 00 give 28. Four bytes must be readable at p.
uint32_t glb::le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

namespace {

using glb::le32;

// The loader's white space: every byte whose value as a signed 8-bit number is at most 32.
bool white(char c) { return (int8_t)c <= 32; }

constexpr int TABLES_MAX = 16;
// With the terminator a name fills 32 bytes. A longer name is not cached, because its cut form
// could match another name.
constexpr size_t TABLE_NAME_MAX = 31;

} // namespace

// A cache of root arrays by name, filled by glb::arr on first use. It stores token indices, so it
// holds only for the token array it was built from.
struct glb_json_tables {
    struct entry {
        char name[TABLE_NAME_MAX + 1];
        // An absent member gets an entry too, so asking for it again does not search the root
        // object again.
        int32_t array;     // the root member's value, -1 when absent
        int32_t* elements; // element tokens; null when it is no array
        int32_t count;
    } entries[TABLES_MAX];
    // Entries below this index are filled; close frees the element lists of exactly these.
    int used;
};

// Works on the first `have` bytes of a file of `size` bytes, so a caller can check a file and
// parse its JSON before loading the binary data. The reader's text and binary fields are set only
// once every check has passed.
int glb_container_head(const uint8_t* file, uint64_t have, uint64_t size, glb_json* reader) {
    if (!file || !reader) return 0;
    char* why = reader->why;
    const size_t n = sizeof reader->why;
    if (size < GLB_FILE_MIN || size > 0xFFFFFFFFull) {
        glb_say(why, n, "the file has %llu bytes; a GLB file has 28 to 4294967295", (unsigned long long)size);
        return 0;
    }
    if (have > size) have = size;
    // The 12-byte file header and the 8-byte header of the first chunk must be present before the
    // fields below are read.
    if (have < 20) {
        glb_say(why, n, "only %llu of its bytes could be read", (unsigned long long)have);
        return 0;
    }
    if (le32(file) != GLB_MAGIC) {
        glb_say(why, n, "it does not begin with \"glTF\": it is no GLB file (a .gltf text file must be exported as .glb)");
        return 0;
    }
    if (le32(file + 4) != 2) {
        glb_say(why, n, "its container version is %u; only version 2 is read", le32(file + 4));
        return 0;
    }
    if (le32(file + 8) != size) {
        glb_say(why, n, "its header gives a length of %u bytes but the file has %llu (cut short, or bytes added)",
                le32(file + 8), (unsigned long long)size);
        return 0;
    }
    const uint32_t json_length = le32(file + 12);
    // Lengths of 2^31 and more are refused, and at least one byte must remain beyond the 28 bytes
    // of headers: in a file of 200 bytes the JSON may take at most 171.
    if ((int32_t)json_length < 0 || json_length >= size - GLB_FILE_MIN) {
        glb_say(why, n, "its JSON chunk's length of %u bytes does not fit in the file's %llu", json_length,
                (unsigned long long)size);
        return 0;
    }
    if (le32(file + 16) != GLB_CHUNK_JSON) {
        glb_say(why, n, "its first chunk is not the JSON chunk");
        return 0;
    }
    // The second chunk's header ends at 28 + json_length. This has to be checked before the two
    // reads that follow, which lie beyond the 20 bytes known so far.
    if (have < GLB_FILE_MIN + json_length) {
        glb_say(why, n, "only %llu of its bytes could be read", (unsigned long long)have);
        return 0;
    }
    const uint32_t bin_length = le32(file + 20 + json_length);
    if (le32(file + 24 + json_length) != GLB_CHUNK_BIN) {
        glb_say(why, n, "the chunk after the JSON is not a BIN chunk (the binary data must be inside the GLB)");
        return 0;
    }
    // The sum is made in 64 bits so that a large BIN length cannot wrap. For a JSON length of 100
    // and a BIN length of 72 the file must have exactly 28 + 100 + 72 = 200 bytes.
    if (GLB_FILE_MIN + json_length + (uint64_t)bin_length != size) {
        glb_say(why, n, "its BIN chunk gives a length of %u bytes but %llu follow it (cut short, or more after it)",
                bin_length, (unsigned long long)(size - GLB_FILE_MIN - json_length));
        return 0;
    }
    // These pointers lead into the caller's file bytes; nothing is copied, so the file must stay
    // in memory as long as the reader is used, number texts included.
    reader->text = (const char*)file + 20;
    reader->text_length = json_length;
    // The BIN chunk's data only when the whole file was given.
    const bool whole = have == size;
    reader->binary = whole ? file + 28 + json_length : nullptr;
    reader->binary_length = whole ? bin_length : 0;
    return 1;
}

int glb_container(const uint8_t* file, uint64_t size, glb_json* reader) {
    return glb_container_head(file, size, size, reader);
}

// Overwrites the token and table pointers without freeing them, so an open reader must be closed
// first. The strings fields are not set here: they must come in as zero, because the parse hands
// them to realloc. Set stats beforehand if the allocations are to be counted.
int glb_json_open(glb_json* j, int growable) {
    // The fixed policy's 1,048,576 slots are a bound, not an allocation: both policies start
    // small and grow as the text needs, the fixed one no further than its bound.
    const int32_t slots = GLB_JSON_GROWABLE_START;
    j->tokens = (glb_json_token*)std::malloc((size_t)slots * sizeof(glb_json_token));
    j->tables = (glb_json_tables*)std::calloc(1, sizeof(glb_json_tables));
    if (!j->tokens || !j->tables) {
        // Either of the two may have succeeded, and free accepts null, so both are released and
        // the reader is left without half an allocation.
        std::free(j->tokens);
        std::free(j->tables);
        j->tokens = nullptr;
        j->tables = nullptr;
        return 0;
    }
    glb_alloc_note(j->stats, 0, (uint64_t)slots * sizeof(glb_json_token) + sizeof(glb_json_tables));
    j->capacity = slots;
    j->count = 0;
    j->growable = growable;
    return 1;
}

// Adds up the same sizes that were noted when the blocks were made, so the live count falls by
// just what this reader added. The file bytes behind text and binary are not freed.
void glb_json_close(glb_json* j) {
    if (!j) return;
    uint64_t bytes = (uint64_t)j->capacity * sizeof(glb_json_token) + j->strings_capacity;
    if (j->tables) {
        bytes += sizeof(glb_json_tables);
        for (int i = 0; i < j->tables->used; i++) {
            bytes += (uint64_t)j->tables->entries[i].count * sizeof(int32_t);
            std::free(j->tables->entries[i].elements);
        }
    }
    glb_alloc_note(j->stats, bytes, 0);
    std::free(j->tokens);
    std::free(j->strings);
    std::free(j->tables);
    glb_alloc_stats* stats = j->stats;
    // Clearing everything, the message included, means a second close frees nothing and notes 0
    // bytes. Only the statistics pointer survives, so the reader can be opened again and still be
    // counted.
    std::memset(j, 0, sizeof *j);
    j->stats = stats;
}

namespace {

// Builds the token array from the parser's events. Each value and each key is one token; a
// value made while 65 containers are open fails (the root is depth 0), and so does a token
// past the budget or a failed allocation.
struct token_builder : nlohmann::json_sax<nlohmann::json> {
    glb_json* j;
    // Indices of the containers now open, outermost first. They are indices and not pointers
    // because realloc may move the token array while they are open.
    int32_t open[GLB_JSON_DEPTH_MAX + 1];
    int depth = 0;

    explicit token_builder(glb_json* reader) : j(reader) {}

    // Makes sure one more token fits, growing the array if it is full. Any glb_json_token pointer
    // or reference taken before this call may be stale after it.
    bool room(void) {
        // The fixed policy stops one slot short of its bound: with 1,048,576 slots it takes at
        // most 1,048,575 tokens.
        if ((!j->growable && j->count >= GLB_JSON_FIXED_SLOTS - 1) || j->capacity == INT32_MAX) {
            glb_say(j->why, sizeof j->why, "its JSON chunk holds more than %d values", j->count);
            return false;
        }
        if (j->count < j->capacity) return true;
        // Doubling stops at 2^30, since twice that does not fit in an int32_t; from there the
        // capacity goes straight to INT32_MAX.
        int32_t grown = j->capacity < (1 << 30) ? j->capacity * 2 : INT32_MAX;
        if (!j->growable && grown > GLB_JSON_FIXED_SLOTS) grown = GLB_JSON_FIXED_SLOTS;
        auto* t = (glb_json_token*)std::realloc(j->tokens, (size_t)grown * sizeof(glb_json_token));
        if (!t) {
            glb_say(j->why, sizeof j->why, "no memory for the %d values of its JSON chunk", j->count);
            return false;
        }
        glb_alloc_note(j->stats, (uint64_t)j->capacity * sizeof(glb_json_token),
                       (uint64_t)grown * sizeof(glb_json_token));
        // Stored only after realloc has succeeded; on failure the old block is still owned by the
        // reader and close frees it.
        j->tokens = t;
        j->capacity = grown;
        return true;
    }

    // A new token of the kind under the open container; its index, or -1.
    int32_t add(uint32_t kind) {
        // The check comes before the token is made, so begin() writes at most to
        // open[GLB_JSON_DEPTH_MAX], the last slot.
        if (depth > GLB_JSON_DEPTH_MAX) {
            glb_say(j->why, sizeof j->why, "its JSON is nested deeper than %d levels", GLB_JSON_DEPTH_MAX + 1);
            return -1;
        }
        if (!room()) return -1;
        const int32_t at = j->count++;
        glb_json_token& t = j->tokens[at];
        std::memset(&t, 0, sizeof t);
        t.kind = kind;
        // `next` is the index just past the token's whole subtree. For a scalar or an empty
        // container that is the following index; end() moves it for a container with content.
        // {"a":[1,2]} becomes object 0 (next 5), key 1 (next 2), array 2 (next 5) and numbers 3
        // and 4.
        t.next = j->count;
        // Keys are tokens as well, so an object counts two children for each of its members.
        if (depth > 0) j->tokens[open[depth - 1]].children++;
        return at;
    }

    bool scalar(uint32_t kind) { return add(kind) >= 0; }

    bool number(double value, uint32_t integral) {
        const int32_t at = add(GLB_JSON_NUMBER);
        if (at < 0) return false;
        j->tokens[at].value = value;
        j->tokens[at].length = integral; // until the text pass gives the text's length
        return true;
    }

    // Copies a key or string value, unescaped by the parser, to the end of the shared string
    // buffer and ends it with a zero. "nodes" takes 6 bytes there, but its length is stored as 5.
    bool text(const std::string& s) {
        const int32_t at = add(GLB_JSON_STRING);
        if (at < 0) return false;
        const uint64_t need = j->strings_length + s.size() + 1;
        if (need > j->strings_capacity) {
            uint64_t cap = j->strings_capacity ? j->strings_capacity : 4096;
            while (cap < need) cap *= 2;
            auto* grown = (char*)std::realloc(j->strings, (size_t)cap);
            if (!grown) {
                glb_say(j->why, sizeof j->why, "no memory for the texts of its JSON chunk");
                return false;
            }
            glb_alloc_note(j->stats, j->strings_capacity, cap);
            j->strings = grown;
            j->strings_capacity = cap;
        }
        std::memcpy(j->strings + j->strings_length, s.data(), s.size());
        j->strings[j->strings_length + s.size()] = 0;
        // An offset and not a pointer, because a later text may make realloc move the buffer.
        j->tokens[at].at = j->strings_length;
        j->tokens[at].length = (uint32_t)s.size();
        j->strings_length = need;
        return true;
    }

    bool begin(uint32_t kind) {
        const int32_t at = add(kind);
        if (at < 0) return false;
        open[depth++] = at;
        return true;
    }
    // Every token made since the container began lies inside it, so the present count is the end
    // of its subtree.
    bool end(void) {
        if (depth == 0) return false;
        j->tokens[open[--depth]].next = j->count;
        return true;
    }

    bool null() override { return scalar(GLB_JSON_NULL); }
    bool boolean(bool v) override { return scalar(v ? GLB_JSON_TRUE : GLB_JSON_FALSE); }
    bool number_integer(number_integer_t v) override { return number((double)v, 1); }
    bool number_unsigned(number_unsigned_t v) override { return number((double)v, 1); }
    // The parser's own text of the number is ignored here; number_texts finds it again in the
    // chunk, for integers too.
    bool number_float(number_float_t v, const string_t&) override { return number(v, 0); }
    bool string(string_t& v) override { return text(v); }
    bool binary(binary_t&) override {
        glb_say(j->why, sizeof j->why, "its JSON chunk holds binary values");
        return false;
    }
    bool start_object(std::size_t) override { return begin(GLB_JSON_OBJECT); }
    bool key(string_t& v) override { return text(v); }
    bool end_object() override { return end(); }
    bool start_array(std::size_t) override { return begin(GLB_JSON_ARRAY); }
    bool end_array() override { return end(); }
    // The parser's message says where and what ("parse error at line 1, column 9: syntax error
    // while parsing object - unexpected ','; expected '}'"), without its exception tag.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        const char* what = e.what();
        const char* tag_end = what[0] == '[' ? std::strchr(what, ']') : nullptr;
        if (tag_end) what = tag_end[1] == ' ' ? tag_end + 2 : tag_end + 1;
        glb_say(j->why, sizeof j->why, "its JSON chunk is not valid JSON: %s", what);
        return false;
    }
};

// The characters that may occur in a JSON number. In valid JSON a number is followed by a comma, a
// bracket, a brace, white space or the end, so a run of these stops exactly at its end.
bool number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Gives every number token the span of its own text: the text is valid JSON here, so outside
// strings a number is each run that begins with '-' or a digit, and the runs come in the
// order of the tokens. The value stays the parser's (the correctly rounded value of that
// text), except that an integer written "-0" keeps its sign; a value that disagrees with the
// text fails the parse.
bool number_texts(glb_json* j, uint32_t length) {
    const char* s = j->text;
    uint32_t p = 0;
    // Tokens and text are walked together, p moving only forward, so this takes one pass. In
    // [-0,1.5] the first number gets byte 1 and length 2, the second byte 4 and length 3.
    for (int32_t i = 0; i < j->count; i++) {
        glb_json_token& t = j->tokens[i];
        if (t.kind != GLB_JSON_NUMBER) continue;
        for (;;) {
            if (p >= length) return false;
            // Strings are skipped whole, since digits inside them are no numbers. A backslash
            // takes the next character with it, so \" does not end the string.
            if (s[p] == '"') {
                for (p++; p < length && s[p] != '"'; p++)
                    if (s[p] == '\\') p++;
                p++;
                continue;
            }
            if (s[p] == '-' || (s[p] >= '0' && s[p] <= '9')) break;
            p++;
        }
        const uint32_t start = p;
        while (p < length && number_char(s[p])) p++;
        // Read before the length is overwritten: until now that field carried the handler's
        // integer flag.
        const bool integral = t.length != 0;
        t.at = start;
        t.length = p - start;
        // The parser delivers "-0" as the integer 0, which has no sign; without this the sign
        // comparison below would refuse the file.
        if (integral && s[start] == '-' && t.value == 0) t.value = -0.0;
        double check = 0;
        const auto r = std::from_chars(s + start, s + p, check);
        // Checks that the run was paired with the right token: from_chars must use the whole run
        // and give the same value and sign. A number it reports as out of range, such as one too
        // small for a double, is not compared.
        if (r.ec == std::errc() && (r.ptr != s + p || check != t.value ||
                                    std::signbit(check) != std::signbit(t.value))) {
            glb_say(j->why, sizeof j->why, "a number of its JSON chunk (at byte %u) cannot be read as written", start);
            return false;
        }
    }
    return true;
}

} // namespace

// Needs a freshly opened reader: tokens are appended at j->count, and the lookups take token 0 as
// the root. Returns 1 on success; on failure the tokens made so far stay until close.
int glb_json_parse(glb_json* j) {
    if (!j || !j->tokens || !j->text) return 0;
    uint32_t length = j->text_length;
    while (length > 0 && white(j->text[length - 1])) length--;
    if (length == 0) {
        glb_say(j->why, sizeof j->why, "its JSON chunk is empty");
        return 0;
    }
    token_builder builder(j);
    bool ok = false;
    try {
        // The two last arguments make the parser refuse anything after the one JSON value and
        // refuse comments. The trimmed length is passed because padding such as zero bytes would
        // count as such extra text.
        ok = nlohmann::json::sax_parse(j->text, j->text + length, &builder,
                                       nlohmann::json::input_format_t::json, true, false);
    } catch (...) { // only an allocation inside the parser can get here
        glb_say(j->why, sizeof j->why, "no memory to read its JSON chunk");
        ok = false;
    }
    if (!ok || builder.depth != 0 || j->count < 1) {
        // Seen only when no handler left a more exact message, as the first message in the buffer
        // is kept.
        glb_say(j->why, sizeof j->why, "its JSON chunk is not one JSON value");
        return 0;
    }
    return number_texts(j, length) ? 1 : 0;
}

namespace glb {

namespace {
// The bounds check behind the lookups: an index of -1 from a failed lookup gives null here and so
// passes through a chain of calls.
const glb_json_token* token(const glb_json& j, int32_t t) {
    return t >= 0 && t < j.count ? &j.tokens[t] : nullptr;
}
} // namespace

// Returns the token of the member's value, or -1. When a name occurs twice the first one is found.
int32_t member(const glb_json& j, int32_t object, const char* name) {
    const glb_json_token* o = token(j, object);
    if (!o || o->kind != GLB_JSON_OBJECT || !name) return -1;
    const size_t n = std::strlen(name);
    const int32_t end = o->next;
    // A value directly follows its key, so the next key is where that value's subtree ends. Names
    // inside nested values are stepped over and cannot match.
    for (int32_t key = object + 1; key < end && key + 1 < end; key = j.tokens[key + 1].next) {
        const glb_json_token& k = j.tokens[key];
        // The lengths are compared as well, because a JSON string may contain a zero character
        // that would end a C string early.
        if (k.kind == GLB_JSON_STRING && k.length == n &&
            std::memcmp(j.strings + k.at, name, n) == 0)
            return key + 1;
    }
    return -1;
}

int32_t member(const glb_json& j, const char* name) { return member(j, 0, name); }

// Steps over i siblings, so its cost grows with i. Use first() and after() to go through an array,
// or arr() for repeated access to a root array.
int32_t item(const glb_json& j, int32_t array, int64_t i) {
    const glb_json_token* a = token(j, array);
    if (!a || i < 0 || i >= a->children || a->kind != GLB_JSON_ARRAY) return -1;
    int32_t at = array + 1;
    for (int64_t k = 0; k < i; k++) at = j.tokens[at].next;
    return at;
}

// For an object this counts keys and values alike: three members give 6.
int32_t children(const glb_json& j, int32_t t) {
    const glb_json_token* x = token(j, t);
    return x ? x->children : 0;
}

int32_t first(const glb_json& j, int32_t array) {
    const glb_json_token* a = token(j, array);
    if (!a || a->kind != GLB_JSON_ARRAY || a->children < 1) return -1;
    return array + 1;
}

// With first() this goes through an array in order and gives -1 past the last element. `element`
// must be one of the array's own elements; a token nested deeper would be followed by its own
// neighbour instead.
int32_t after(const glb_json& j, int32_t array, int32_t element) {
    const glb_json_token* a = token(j, array);
    const glb_json_token* e = token(j, element);
    if (!a || !e || element <= array || a->kind != GLB_JSON_ARRAY) return -1;
    return e->next < a->next ? e->next : -1;
}

// Element i of the root array `name`, or -1. The first call for a name lists all its element
// tokens, later calls index that list. The list is written through the const reader's tables
// pointer, so even a lookup changes shared state.
int32_t arr(const glb_json& j, const char* name, int64_t i) {
    if (!name) return -1;
    // A node table set on the reader takes the place of the document's own "nodes" array, with its
    // own count.
    if (j.node_table && std::strcmp(name, "nodes") == 0)
        return i >= 0 && i < j.node_count ? j.node_table[i] : -1;
    glb_json_tables* tables = j.tables;
    if (tables && std::strlen(name) <= TABLE_NAME_MAX) {
        int found = -1;
        for (int k = 0; k < tables->used; k++)
            if (std::strcmp(tables->entries[k].name, name) == 0) found = k;
        if (found < 0 && tables->used < TABLES_MAX) {
            glb_json_tables::entry& e = tables->entries[tables->used];
            const int32_t a = member(j, name);
            int32_t* elements = nullptr;
            int32_t count = 0;
            if (a >= 0 && j.tokens[a].kind == GLB_JSON_ARRAY) {
                count = j.tokens[a].children;
                // An empty array still gets one slot, so that null means only a failed allocation
                // or no array. The statistics count 0 bytes for it, as close does.
                elements = (int32_t*)std::malloc((size_t)(count ? count : 1) * sizeof(int32_t));
                if (elements) {
                    glb_alloc_note(j.stats, 0, (uint64_t)count * sizeof(int32_t));
                    int32_t at = a + 1;
                    for (int32_t k = 0; k < count; k++) {
                        elements[k] = at;
                        at = j.tokens[at].next;
                    }
                } else {
                    count = 0;
                }
            }
            // After a failed allocation no entry is kept; the call falls through to the slow walk
            // and a later call tries again.
            if (a < 0 || j.tokens[a].kind != GLB_JSON_ARRAY || elements) {
                std::snprintf(e.name, sizeof e.name, "%s", name);
                e.array = a;
                e.elements = elements;
                e.count = count;
                found = tables->used++;
            }
        }
        if (found >= 0) {
            const glb_json_tables::entry& e = tables->entries[found];
            if (e.array < 0 || !e.elements || i < 0 || i >= e.count) return -1;
            return e.elements[i];
        }
    }
    // The way without a cache: for names that are too long, a full table or no memory for the
    // list.
    const int32_t a = member(j, name);
    if (a < 0 || i < 0 || i >= j.tokens[a].children || j.tokens[a].kind != GLB_JSON_ARRAY) return -1;
    return item(j, a, i);
}

int equal(const glb_json& j, int32_t t, const char* s) {
    const glb_json_token* x = token(j, t);
    if (!x || x->kind != GLB_JSON_STRING || !s) return 0;
    const size_t n = std::strlen(s);
    return x->length == n && std::memcmp(j.strings + x->at, s, n) == 0;
}

// The result points into the reader's string buffer, is ended by a zero and lives until close.
// Pass `length` where the text may contain a zero character.
const char* text(const glb_json& j, int32_t t, uint32_t* length) {
    const glb_json_token* x = token(j, t);
    if (!x || x->kind != GLB_JSON_STRING) return nullptr;
    if (length) *length = x->length;
    return j.strings + x->at;
}

int is_kind(const glb_json& j, int32_t t, uint32_t kind) {
    const glb_json_token* x = token(j, t);
    return x && x->kind == kind;
}
int is_true(const glb_json& j, int32_t t) { return is_kind(j, t, GLB_JSON_TRUE); }
int is_false(const glb_json& j, int32_t t) { return is_kind(j, t, GLB_JSON_FALSE); }

double number(const glb_json& j, int32_t t, double fallback) {
    const glb_json_token* x = token(j, t);
    if (!x || x->kind != GLB_JSON_NUMBER || !std::isfinite(x->value)) return fallback;
    return x->value;
}

// Takes only whole numbers from 0 to 2147483647: 5 and 5.0 both give 5, while -1, 2.5 and a string
// give the fallback. A fallback of -1 can therefore never be mistaken for a value from the file.
int32_t integer(const glb_json& j, int32_t t, int32_t fallback) {
    const double v = number(j, t, NAN);
    // Written as a negated range test so that NAN, which fails every comparison, also ends in the
    // fallback.
    if (!(v >= 0 && v <= 2147483647.0) || v != std::floor(v)) return fallback;
    return (int32_t)v;
}

// Finds a bufferView's bytes in the BIN chunk. `length` is set only on success, and the bytes
// belong to the file, not to the caller.
const uint8_t* view(const glb_json& j, int32_t index, uint64_t* length, char* why, size_t why_size) {
    const int32_t v = arr(j, "bufferViews", index);
    if (v < 0) {
        glb_say(why, why_size, "bufferView %d is not in the document's bufferViews", index);
        return nullptr;
    }
    // Only the container's own binary chunk is read; buffer URIs are never looked at.
    if (integer(j, member(j, v, "buffer"), -1) != 0) {
        glb_say(why, why_size, "bufferView %d is not in buffer 0 (only the GLB's BIN chunk is read, no file beside it)",
                index);
        return nullptr;
    }
    const int32_t offset = integer(j, member(j, v, "byteOffset"), -1);
    // An absent byteOffset means 0.
    const uint64_t at = offset >= 0 ? (uint64_t)offset : 0;
    const int32_t n = integer(j, member(j, v, "byteLength"), -1);
    if (n < 0) {
        glb_say(why, why_size, "bufferView %d has no byteLength", index);
        return nullptr;
    }
    // Both terms are below 2^31, so the 64-bit sum cannot wrap. An offset of 96 and a length of 24
    // need a BIN chunk of at least 120 bytes. If only the head of the file was given,
    // binary_length is 0 and a view with data fails here.
    if (at + (uint64_t)n > j.binary_length) {
        glb_say(why, why_size, "bufferView %d (bytes %llu to %llu) reaches past the BIN chunk's %u bytes", index,
                (unsigned long long)at, (unsigned long long)(at + (uint64_t)n), j.binary_length);
        return nullptr;
    }
    if (length) *length = (uint64_t)n;
    return j.binary + at;
}

// Describes a token for a message, in the caller's buffer, which is also what it returns. A number
// is shown as the file writes it, so its text must have been located by the parse.
const char* shown(const glb_json& j, int32_t t, char out[64]) {
    const glb_json_token* x = token(j, t);
    if (!x) return std::strcpy(out, "nothing");
    const char* s = nullptr;
    uint32_t n = 0;
    switch (x->kind) {
    case GLB_JSON_NUMBER: s = j.text + x->at, n = x->length; break;
    case GLB_JSON_STRING: s = j.strings + x->at, n = x->length; break;
    case GLB_JSON_TRUE: return std::strcpy(out, "true");
    case GLB_JSON_FALSE: return std::strcpy(out, "false");
    case GLB_JSON_NULL: return std::strcpy(out, "null");
    case GLB_JSON_OBJECT: return std::strcpy(out, "an object");
    default: std::snprintf(out, 64, "an array of %d", x->children); return out;
    }
    const bool quoted = x->kind == GLB_JSON_STRING;
    // The longest result is a quote, 40 characters, three dots, a quote and the terminator: 46 of
    // the 64 bytes.
    const uint32_t keep = n > 40 ? 40 : n;
    uint32_t o = 0;
    if (quoted) out[o++] = '"';
    for (uint32_t i = 0; i < keep; i++) out[o++] = s[i] >= 32 && s[i] < 127 ? s[i] : '?';
    if (keep < n) out[o++] = '.', out[o++] = '.', out[o++] = '.';
    if (quoted) out[o++] = '"';
    out[o] = 0;
    return out;
}

} // namespace glb

namespace {
// Indexed by the number of components, 1 to 4; slot 0 is there only to keep the index direct.
const char* const TYPES[5] = {nullptr, "SCALAR", "VEC2", "VEC3", "VEC4"};

uint32_t component_size(int32_t type) {
    switch (type) {
    case 5121: return 1; // unsigned byte
    case 5123: return 2; // unsigned short
    case 5125: return 4; // unsigned int
    case 5126: return 4; // float
    default: return 0;   // signed bytes and shorts included
    }
}

uint32_t raw(const uint8_t* p, uint32_t size) {
    if (size == 1) return p[0];
    if (size == 2) return (uint32_t)p[0] | (uint32_t)p[1] << 8;
    return le32(p);
}
} // namespace

// Checks an accessor once and fills *r with what the reads need; on failure *r is untouched.
// Whether the elements lie inside the view is not decided here: each read checks its own element,
// and glb_accessor_holds checks a whole run.
int glb_accessor_open(const glb_json& j, int32_t accessor, int n, glb_accessor_reader* r, char* why,
                      size_t why_size) {
    using namespace glb;
    if (!r || n < 1 || n > 4) return 0;
    const int32_t a = arr(j, "accessors", accessor);
    if (a < 0) {
        glb_say(why, why_size, "accessor %d is not in the document's accessors", accessor);
        return 0;
    }
    if (member(j, a, "sparse") >= 0) {
        glb_say(why, why_size, "accessor %d is sparse, which is not read", accessor);
        return 0;
    }
    // A missing type fails as well, since equal() refuses token -1, and the message then shows
    // "nothing".
    if (!equal(j, member(j, a, "type"), TYPES[n])) {
        char t[64];
        glb_say(why, why_size, "accessor %d is of type %s where %s is needed", accessor,
                shown(j, member(j, a, "type"), t), TYPES[n]);
        return 0;
    }
    const int32_t component = integer(j, member(j, a, "componentType"), 0);
    const uint32_t size = component_size(component);
    if (size == 0) {
        // Signed bytes and shorts are KHR_mesh_quantization's signed data (gltf-transform
        // quantize writes its positions so); its unsigned data is read.
        const bool is_signed = component == 5120 || component == 5122;
        glb_say(why, why_size, "accessor %d has componentType %d%s; only unsigned (5121, 5123, 5125) and float (5126) "
                               "data is read",
                accessor, component, is_signed ? ", signed integers as gltf-transform quantize writes" : "");
        return 0;
    }
    const int32_t view_member = member(j, a, "bufferView");
    const int32_t view_index = integer(j, view_member, -1);
    if (view_member < 0) {
        // Draco-compressed meshes leave their accessors without data of their own.
        glb_say(why, why_size,
                "accessor %d has no bufferView, so its data is not in the file (Draco compression, "
                "KHR_draco_mesh_compression, is not read: export without it)",
                accessor);
        return 0;
    }
    uint64_t length = 0;
    // view() writes to a buffer of its own so that its message can be put behind the accessor's
    // number.
    char view_why[GLB_WHY_BYTES] = "";
    const uint8_t* data = view(j, view_index, &length, view_why, sizeof view_why);
    if (!data) {
        glb_say(why, why_size, "accessor %d: %s", accessor, view_why);
        return 0;
    }
    // Without a byteStride the elements are packed. Three floats make 12 bytes; a byteStride of 16
    // then leaves 4 unused bytes between elements, and one of 8 is refused because elements would
    // overlap.
    const uint64_t element = (uint64_t)n * size;
    uint64_t stride = element;
    const int32_t given = integer(j, member(j, arr(j, "bufferViews", view_index), "byteStride"), -1);
    if (given >= 0) {
        if ((uint64_t)given < element) {
            glb_say(why, why_size, "accessor %d: its bufferView's byteStride %d is below its element's %llu bytes",
                    accessor, given, (unsigned long long)element);
            return 0;
        }
        stride = (uint64_t)given;
    }
    r->data = data;
    r->view_length = length;
    r->offset = (uint64_t)integer(j, member(j, a, "byteOffset"), 0);
    r->stride = stride;
    r->size = size;
    r->component = component;
    // A missing count becomes 0, which makes every later read fail.
    r->count = integer(j, member(j, a, "count"), 0);
    r->n = n;
    r->normalized = is_true(j, member(j, a, "normalized"));
    return 1;
}

namespace {
// The byte offset of an element inside the view, or UINT64_MAX when it is not there. Every
// term is below 2^31, so the 64-bit sum cannot wrap.
uint64_t element_at(const glb_accessor_reader& r, int64_t element) {
    if (element < 0 || element >= r.count) return UINT64_MAX;
    const uint64_t at = (uint64_t)element * r.stride + r.offset;
    // Only the element's own bytes must fit, not its full stride. With offset 4, stride 16 and
    // three floats in a view of 64 bytes, element 3 starts at 52 and ends at 64, so it is there;
    // element 4 is not.
    if (at + (uint64_t)r.n * r.size > r.view_length) return UINT64_MAX;
    return at;
}
} // namespace

// Reads one element as floats. It is collected in v first, so `out` is unchanged on failure, and
// on success only its first n values are written.
int glb_accessor_read(const glb_accessor_reader& r, int64_t element, float out[4]) {
    const uint64_t at = element_at(r, element);
    if (at == UINT64_MAX || !out) return 0;
    float v[4];
    for (int c = 0; c < r.n; c++) {
        const uint8_t* p = r.data + at + (uint64_t)c * r.size;
        if (r.component == 5126) {
            // The bits are assembled and then copied, so the data needs no alignment for float.
            const uint32_t bits = le32(p);
            std::memcpy(&v[c], &bits, 4);
        } else {
            v[c] = (float)raw(p, r.size);
            // Normalized integers are divided by the largest value of their type, giving 0 to 1:
            // an unsigned byte of 51 becomes 0.2.
            if (r.normalized)
                v[c] /= r.component == 5125 ? 4294967295.0f : r.component == 5123 ? 65535.0f : 255.0f;
        }
        // An infinity or NaN in the file's float data makes the whole element fail.
        if (!std::isfinite(v[c])) return 0;
    }
    for (int c = 0; c < r.n; c++) out[c] = v[c];
    return 1;
}

// Reads a single integer exactly, where the float read would round values above 2^24. Float
// accessors and those with more than one component are refused, and the normalized flag plays no
// part.
int glb_accessor_index(const glb_accessor_reader& r, int64_t element, uint32_t* out) {
    if (r.n != 1 || r.component == 5126 || !out) return 0;
    const uint64_t at = element_at(r, element);
    if (at == UINT64_MAX) return 0;
    *out = raw(r.data + at, r.size);
    return 1;
}

// Tells whether the first `count` elements all lie inside the view; testing the last one is
// enough, as offsets only rise. Three elements of 12 bytes at stride 16 and offset 0 need 2 * 16 +
// 12 = 44 bytes. A count of 0 gives 0.
int glb_accessor_holds(const glb_accessor_reader& r, uint64_t count) {
    if (count < 1 || count > (uint64_t)r.count) return 0;
    return (count - 1) * r.stride + r.offset + (uint64_t)r.n * r.size <= r.view_length;
}

// Opens the accessor anew for each element, repeating all its lookups and checks. For a loop, open
// a reader once and call glb_accessor_read.
int glb_read_accessor(const glb_json& j, int32_t accessor, int64_t element, int n, float out[4]) {
    glb_accessor_reader r;
    if (!glb_accessor_open(j, accessor, n, &r)) return 0;
    return glb_accessor_read(r, element, out);
}
