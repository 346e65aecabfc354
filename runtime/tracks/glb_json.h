// The bottom layer of the custom-track loader: the check of the glTF binary container, the
// JSON chunk turned into a flat array of tokens, the lookups over it, and the two readers of
// the binary chunk (bufferViews and accessors).
//
// The JSON text is read by nlohmann-json's SAX parser, strictly: a chunk it refuses (bad
// syntax, a separator missing or doubled, a number too large for a double, bytes that are
// not UTF-8, anything after the root) fails the parse. Only trailing bytes that the loader
// counts as white space (every byte whose value as a signed 8-bit number is at most 32,
// which covers the blanks and NULs that writers pad the chunk with) are cut before the
// parse. The SAX handler builds the tokens in document order: token 0 is the root, the first
// child of token k is k + 1 and the sibling after child c is c.next; an object's children
// are its keys and values in turn. Strings are stored decoded, so an escaped key matches
// its plain name; a number keeps the value of its own text. No helper logs or throws; every
// helper answers "absent" (-1, 0, none or the given default) for a negative token index, so
// lookups chain without checks in between. Every offset and bound is computed in 64 bits.
// The checks that can refuse a file (the container, the parse, a bufferView, an accessor)
// say why in the reader's or the caller's reason text; the loader puts it in its log line.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The container: "glTF", version 2, the total length, the JSON chunk, the BIN chunk that
// ends the file.
constexpr uint32_t GLB_MAGIC = 0x46546C67u;      // "glTF"
constexpr uint32_t GLB_CHUNK_JSON = 0x4E4F534Au; // "JSON"
constexpr uint32_t GLB_CHUNK_BIN = 0x004E4942u;  // "BIN\0"
constexpr uint64_t GLB_FILE_MIN = 28;

// Token kinds.
constexpr uint32_t GLB_JSON_OBJECT = 1, GLB_JSON_ARRAY = 2, GLB_JSON_STRING = 3,
                   GLB_JSON_NUMBER = 4, GLB_JSON_TRUE = 5, GLB_JSON_FALSE = 6,
                   GLB_JSON_NULL = 7;

struct glb_json_token {
    int32_t next;     // the first token after this token and all its descendants
    int32_t children; // direct children (an object with n members has 2n)
    uint32_t kind;
    uint32_t length; // strings: decoded bytes; numbers: bytes of their text
    uint64_t at;     // strings: offset in the string store; numbers: offset in the text
    double value;    // numbers: the value of the number's text
};

// Token budgets: the growable array (load mode 2) starts at 4,096 and doubles, up to
// 2,147,483,647 tokens; the fixed one (modes 0 and 1) holds at most 1,048,575 tokens (it
// grows the same way up to its 1,048,576 slots rather than taking them all at once).
constexpr int32_t GLB_JSON_GROWABLE_START = 4096;
constexpr int32_t GLB_JSON_FIXED_SLOTS = 1048576;
constexpr int32_t GLB_JSON_DEPTH_MAX = 64; // the root is depth 0

// Root arrays' element tables, made at their first lookup by arr, so that indexing a root
// array (accessors, meshes, materials ...) costs no walk over its elements.
struct glb_json_tables;

// Allocation accounting shared by the reader and the loader: the bytes of their blocks now
// and at most.
struct glb_alloc_stats {
    uint64_t live, peak;
};
void glb_alloc_note(glb_alloc_stats* stats, uint64_t old_bytes, uint64_t new_bytes);

// A refusal's reason: one line of plain text, the first reason of a load.
constexpr size_t GLB_WHY_BYTES = 384;
// Writes the reason into out (size bytes) unless out is null or already holds one: the first
// refusal is the one that matters, the callers above it only fail on. Control characters
// are written as '?'.
void glb_say(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void glb_vsay(char* out, size_t size, const char* format, va_list args);

struct glb_json {
    const char* text;      // the JSON chunk inside the file buffer
    uint32_t text_length;  // J
    glb_json_token* tokens;
    int32_t count, capacity;
    int growable;
    char* strings; // decoded strings, each followed by a NUL
    uint64_t strings_length, strings_capacity;
    const uint8_t* binary; // the BIN chunk's data
    uint32_t binary_length;
    // Load mode 2: the token of every element of the root "nodes" array, once the loader
    // has made it; arr("nodes", i) then answers from it.
    const int32_t* node_table;
    int32_t node_count;
    glb_json_tables* tables;
    glb_alloc_stats* stats; // may be null
    char why[GLB_WHY_BYTES]; // why the container or the parse refused the file
};

// The container check of a whole file (size bytes). 1 with text, text_length, binary and
// binary_length set, else 0 with the reason in reader->why.
int glb_container(const uint8_t* file, uint64_t size, glb_json* reader);
// The same check of a file of size bytes from its first have bytes: the header, the JSON
// chunk and the BIN chunk's 8-byte header (GLB_FILE_MIN + the JSON chunk's length) are
// enough. binary is set only when have is the whole file.
int glb_container_head(const uint8_t* file, uint64_t have, uint64_t size, glb_json* reader);

// Allocates the token array by the policy (growable or fixed). 0 when it cannot.
int glb_json_open(glb_json* reader, int growable);
void glb_json_close(glb_json* reader); // frees what the reader allocated; the reader is cleared
// Tokenizes the JSON text once. 1 when the whole text (up to the trailing white space) is one
// JSON value, the root, token 0; 0 on any refusal, the depth bound or the token budget, with
// the reason (the parser's own message, with the line and column) in reader->why.
int glb_json_parse(glb_json* reader);

namespace glb {
// A little-endian 32-bit word of the container.
uint32_t le32(const uint8_t* p);
// Token of the member's value, or -1 (the first of equal keys wins).
int32_t member(const glb_json& j, int32_t object, const char* name);
int32_t member(const glb_json& j, const char* name); // of the root
// Token of element i of an array, or -1.
int32_t item(const glb_json& j, int32_t array, int64_t i);
// Token of element i of the root member name, or -1.
int32_t arr(const glb_json& j, const char* name, int64_t i);
// Number of elements of an array, or of children of any token; 0 for -1.
int32_t children(const glb_json& j, int32_t token);
// Walks an array: the first element (or -1) and the element after one (or -1).
int32_t first(const glb_json& j, int32_t array);
int32_t after(const glb_json& j, int32_t array, int32_t element);
// 1 when the token is the string with exactly that text.
int equal(const glb_json& j, int32_t token, const char* text);
// The decoded bytes of a string token (null for anything else), and their length.
const char* text(const glb_json& j, int32_t token, uint32_t* length);
int is_kind(const glb_json& j, int32_t token, uint32_t kind);
int is_true(const glb_json& j, int32_t token);  // the bare token true
int is_false(const glb_json& j, int32_t token); // the bare token false
// The token's value when it is a finite number, else the default.
double number(const glb_json& j, int32_t token, double fallback);
// The number when it is integral and in 0..2,147,483,647, else the default.
int32_t integer(const glb_json& j, int32_t token, int32_t fallback = -1);
// The bytes of a bufferView of the binary chunk, or null (with the reason in why, when given).
const uint8_t* view(const glb_json& j, int32_t index, uint64_t* length, char* why = nullptr, size_t why_size = 0);
// A token as a log line shows it: a number's or a string's text (at most 40 bytes, anything but
// printable ASCII as '?'), true, false, null, "an object", "an array of N", or "nothing".
const char* shown(const glb_json& j, int32_t token, char out[64]);
} // namespace glb

// Reads element `element` of an accessor, n components (1..4), into out[0..n-1]. 1 when
// read, 0 otherwise (out[n..3] are left alone).
int glb_read_accessor(const glb_json& j, int32_t accessor, int64_t element, int n, float out[4]);

// An accessor checked once, for reading many of its elements: every rule of
// glb_read_accessor that depends on the accessor alone (no "sparse", the type for n, the
// component type, the bufferView, the stride); the element's own checks (below the count,
// inside the view, finite components) are made at each read.
struct glb_accessor_reader {
    const uint8_t* data; // the view's first byte
    uint64_t view_length;
    uint64_t offset; // of element 0 (the accessor's byteOffset)
    uint64_t stride; // between elements
    uint32_t size;   // of one component
    int32_t component; // the componentType
    int32_t count;     // the accessor's count
    int32_t n;         // components per element
    int32_t normalized;
};
// 1 with *reader filled when the accessor passes those rules, else 0 (with the reason in why,
// when given: "accessor 3 is ...").
int glb_accessor_open(const glb_json& j, int32_t accessor, int n, glb_accessor_reader* reader, char* why = nullptr,
                      size_t why_size = 0);
// Element `element` into out[0..n-1]: 1 when read, else 0.
int glb_accessor_read(const glb_accessor_reader& reader, int64_t element, float out[4]);
// The raw unsigned value of element `element` of a one-component accessor of unsigned
// bytes, shorts or ints (an index buffer): 1 when read, else 0.
int glb_accessor_index(const glb_accessor_reader& reader, int64_t element, uint32_t* out);
// 1 when elements 0..count-1 (count >= 1) all lie inside the view; checked before anything
// is sized by a count the file gives.
int glb_accessor_holds(const glb_accessor_reader& reader, uint64_t count);
