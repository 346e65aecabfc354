// The JSON chunk's tokens and the lookups over them, and the readers of the binary chunk:
// the depth bound, both token budgets, the first of equal keys, escaped keys, the number and
// integer conversions at and past their bounds, bufferViews and accessors with every offset
// in 64 bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/tracks/glb_json.h"

using namespace glb;

namespace {

// A reader over a JSON text (and a binary chunk), parsed once.
struct reader {
    std::string text;
    std::vector<uint8_t> bin;
    glb_json j;
    int ok = 0;
    explicit reader(std::string t, int growable = 1, std::vector<uint8_t> b = {}) : text(std::move(t)), bin(std::move(b)) {
        std::memset(&j, 0, sizeof j);
        if (!glb_json_open(&j, growable)) return;
        j.text = text.data();
        j.text_length = (uint32_t)text.size();
        j.binary = bin.data();
        j.binary_length = (uint32_t)bin.size();
        ok = glb_json_parse(&j);
    }
    ~reader() { glb_json_close(&j); }
    reader(const reader&) = delete;
    reader& operator=(const reader&) = delete;
};

std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

} // namespace

// The tokens come in document order with their skip indices and child counts; an object's
// children are its keys and values.
TEST(GlbJson, TokensAreInDocumentOrderWithSkipsAndChildCounts) {
    reader r(R"({"a":[1,[2,3],{}],"b":"x"})");
    ASSERT_EQ(r.ok, 1);
    ASSERT_EQ(r.j.count, 10);
    const glb_json_token* t = r.j.tokens;
    EXPECT_EQ(t[0].kind, GLB_JSON_OBJECT);
    EXPECT_EQ(t[0].children, 4);
    EXPECT_EQ(t[0].next, 10);
    EXPECT_EQ(t[2].kind, GLB_JSON_ARRAY);
    EXPECT_EQ(t[2].children, 3);
    EXPECT_EQ(t[2].next, 8);
    EXPECT_EQ(t[4].next, 7); // [2,3]
    EXPECT_EQ(member(r.j, "b"), 9);
    EXPECT_EQ(item(r.j, member(r.j, "a"), 2), 7);
    EXPECT_EQ(item(r.j, member(r.j, "a"), 3), -1);
    EXPECT_EQ(arr(r.j, "a", 1), 4);
    EXPECT_EQ(arr(r.j, "b", 0), -1); // not an array
    EXPECT_EQ(arr(r.j, "a", -1), -1);
    EXPECT_EQ(children(r.j, -1), 0);
    // Walking an array visits each element once.
    std::vector<int32_t> seen;
    const int32_t a = member(r.j, "a");
    for (int32_t e = first(r.j, a); e >= 0; e = after(r.j, a, e)) seen.push_back(e);
    EXPECT_EQ(seen, (std::vector<int32_t>{3, 4, 7}));
}

// Every lookup answers "absent" for -1, so chains need no checks in between.
TEST(GlbJson, LookupsChainThroughAbsentTokens) {
    reader r(R"({"extras":{"skarnel":{"collision":"road"}}})");
    ASSERT_EQ(r.ok, 1);
    EXPECT_TRUE(equal(r.j, member(r.j, member(r.j, member(r.j, "extras"), "skarnel"), "collision"), "road"));
    const int32_t none = member(r.j, member(r.j, member(r.j, "extras"), "other"), "collision");
    EXPECT_EQ(none, -1);
    EXPECT_EQ(item(r.j, none, 0), -1);
    EXPECT_EQ(equal(r.j, none, ""), 0);
    EXPECT_EQ(number(r.j, none, 2.5), 2.5);
    EXPECT_EQ(integer(r.j, none), -1);
    EXPECT_EQ(integer(r.j, none, 0), 0);
    EXPECT_EQ(is_true(r.j, none), 0);
    uint64_t length = 7;
    EXPECT_EQ(view(r.j, -1, &length), nullptr);
    EXPECT_EQ(length, 7u);
}

// Equal keys: the first one wins. An escaped key is decoded, so it matches the plain name; an
// escaped quote does not end a string.
TEST(GlbJson, FirstOfEqualKeysAndDecodedKeys) {
    reader r(R"({"k":1,"k":2,"\u006Ba":3,"q\"uote":"a\"b","\u00e9":4})");
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(number(r.j, member(r.j, "k"), 0), 1);
    EXPECT_EQ(number(r.j, member(r.j, "ka"), 0), 3);
    EXPECT_TRUE(equal(r.j, member(r.j, "q\"uote"), "a\"b"));
    EXPECT_EQ(number(r.j, member(r.j, "\xC3\xA9"), 0), 4); // UTF-8 of U+00E9
    EXPECT_EQ(member(r.j, "K"), -1); // bytes compare exactly
}

// The root is depth 0 and 65 levels of values are allowed: 65 nested arrays parse, 66 do not;
// an object at the last level may be empty but its keys would be one level deeper.
TEST(GlbJson, DepthBoundAtSixtyFiveLevels) {
    struct {
        std::string text;
        int ok;
    } cases[] = {
        {nested(65), 1},
        {nested(66), 0},
        {std::string(64, '[') + "{}" + std::string(64, ']'), 1},
        {std::string(64, '[') + "{\"a\":1}" + std::string(64, ']'), 0},
        {std::string(64, '[') + "7" + std::string(64, ']'), 1},
        {std::string(65, '[') + "7" + std::string(65, ']'), 0},
    };
    for (const auto& c : cases) {
        reader r(c.text);
        EXPECT_EQ(r.ok, c.ok) << c.text.size();
    }
}

// The fixed budget of load modes 0 and 1 holds 1,048,575 tokens (keys are tokens too); the
// growable one doubles from 4,096.
TEST(GlbJson, TokenBudgets) {
    auto array_of = [](int elements) {
        std::string s = "[";
        for (int i = 0; i < elements; i++) s += i ? ",0" : "0";
        return s + "]";
    };
    {
        reader r(array_of(GLB_JSON_FIXED_SLOTS - 2), 0); // the array and its elements
        EXPECT_EQ(r.ok, 1);
        EXPECT_EQ(r.j.count, GLB_JSON_FIXED_SLOTS - 1);
    }
    {
        reader r(array_of(GLB_JSON_FIXED_SLOTS - 1), 0);
        EXPECT_EQ(r.ok, 0);
    }
    {
        std::string s = "{";
        for (int i = 0; i < 524287; i++) s += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
        s += ",\"x\":0}"; // 1 + 2 x 524288 = 1,048,577 tokens, though only 524,289 values
        reader over(s, 0);
        EXPECT_EQ(over.ok, 0);
    }
    reader grown(array_of(10000), 1);
    EXPECT_EQ(grown.ok, 1);
    EXPECT_EQ(grown.j.count, 10001);
    EXPECT_GE(grown.j.capacity, 10001);
    EXPECT_EQ(number(grown.j, item(grown.j, 0, 9999), -1), 0);
}

// What nlohmann-json refuses is refused; trailing bytes the loader counts as white space are
// cut before the parse, anything else after the root is refused.
TEST(GlbJson, StrictSyntaxWithTrailingWhiteSpaceCut) {
    struct {
        std::string text;
        int ok;
    } cases[] = {
        {"{\"a\":1}", 1},
        {std::string("{\"a\":1}  \0\0\x80\xFF\x1F", 14), 1},
        {"{\"a\":1,}", 0},       // a trailing comma
        {"[1,,2]", 0},           // two commas in a row
        {"[1 2]", 0},            // blanks as separators
        {"{\"a\",1}", 0},        // ',' for ':'
        {"[1:2]", 0},            // ':' for ','
        {"{\"a\":1} x", 0},      // something after the root
        {"{\"a\":1}{}", 0},      // a second value
        {"[1,\x80 2]", 0},       // a byte 0x80 between tokens
        {"[1e999]", 0},          // too large for a double
        {"[tru]", 0},            // a bare token that is no literal
        {"[01]", 0},             // a leading zero
        {"/*c*/[1]", 0},         // comments
        {"[\"\xC3\"]", 0},       // a string that is not UTF-8
        {"", 0},
        {"   ", 0},
    };
    for (const auto& c : cases) {
        reader r(c.text);
        EXPECT_EQ(r.ok, c.ok) << c.text;
    }
}

// number: the value of the number's own text, finite, else the default; integer: also
// integral and within 0..2,147,483,647.
TEST(GlbJson, NumberAndIntegerConversions) {
    reader r(R"([1e3, 7.0, 7.5, -1, 2147483647, 2147483648, "7", true, null, -0, 0.1, 1e-400,
                  18446744073709551615, 9007199254740993, -9223372036854775808, 4294967296e-32])");
    ASSERT_EQ(r.ok, 1);
    struct {
        int element;
        double number; // with the default 99
        int32_t integer;
    } cases[] = {
        {0, 1000, 1000},
        {1, 7, 7},
        {2, 7.5, -1},
        {3, -1, -1},
        {4, 2147483647, 2147483647},
        {5, 2147483648.0, -1},
        {6, 99, -1},
        {7, 99, -1},
        {8, 99, -1},
        {9, -0.0, 0},
        {10, 0.1, -1},
        {11, 0, 0},
        {12, 18446744073709551615.0, -1},
        {13, 9007199254740992.0, -1},
        {14, -9223372036854775808.0, -1},
        {15, 4294967296e-32, -1},
    };
    for (const auto& c : cases) {
        const int32_t t = item(r.j, 0, c.element);
        EXPECT_EQ(number(r.j, t, 99), c.number) << c.element;
        EXPECT_EQ(integer(r.j, t), c.integer) << c.element;
        EXPECT_EQ(integer(r.j, t, 0), c.integer < 0 ? 0 : c.integer) << c.element;
    }
    EXPECT_TRUE(std::signbit(number(r.j, item(r.j, 0, 9), 99))); // "-0" keeps its sign
    EXPECT_EQ(is_true(r.j, item(r.j, 0, 7)), 1);
    EXPECT_EQ(is_false(r.j, item(r.j, 0, 7)), 0);
}

namespace {

// A binary chunk of 64 bytes: byte i is i, except the floats 1.5, -2, 0.25 and infinity at
// 32..47.
std::vector<uint8_t> bin64() {
    std::vector<uint8_t> b(64);
    for (int i = 0; i < 64; i++) b[i] = (uint8_t)i;
    const float f[4] = {1.5f, -2.0f, 0.25f, INFINITY};
    std::memcpy(b.data() + 32, f, sizeof f);
    return b;
}

std::string views(const std::string& list) { return "{\"bufferViews\":[" + list + "]"; }

} // namespace

// A bufferView: only buffer 0, its byteOffset (0 when not a valid integer) and byteLength,
// and the view must lie inside the binary chunk.
TEST(GlbJson, BufferViews) {
    struct {
        std::string view;
        bool found;
        uint64_t offset, length;
    } cases[] = {
        {R"({"buffer":0,"byteOffset":8,"byteLength":56})", true, 8, 56},
        {R"({"buffer":0,"byteOffset":8,"byteLength":57})", false, 0, 0},
        {R"({"buffer":0,"byteLength":64})", true, 0, 64},
        {R"({"buffer":0,"byteOffset":-5,"byteLength":4})", true, 0, 4},
        {R"({"buffer":0,"byteOffset":"8","byteLength":4})", true, 0, 4},
        {R"({"buffer":0,"byteOffset":64,"byteLength":0})", true, 64, 0},
        {R"({"buffer":0,"byteOffset":2147483647,"byteLength":2147483647})", false, 0, 0},
        {R"({"buffer":1,"byteLength":4})", false, 0, 0},
        {R"({"buffer":"0","byteLength":4})", false, 0, 0},
        {R"({"byteLength":4})", false, 0, 0},
        {R"({"buffer":0})", false, 0, 0},
        {R"({"buffer":0,"byteLength":-1})", false, 0, 0},
    };
    for (const auto& c : cases) {
        reader r(views(c.view) + ",\"buffers\":[{},{}]}", 1, bin64());
        ASSERT_EQ(r.ok, 1) << c.view;
        uint64_t length = 12345;
        const uint8_t* p = view(r.j, 0, &length);
        if (!c.found) {
            EXPECT_EQ(p, nullptr) << c.view;
            EXPECT_EQ(length, 12345u) << c.view;
            continue;
        }
        ASSERT_NE(p, nullptr) << c.view;
        EXPECT_EQ((uint64_t)(p - r.bin.data()), c.offset) << c.view;
        EXPECT_EQ(length, c.length) << c.view;
    }
}

namespace {

struct accessor_case {
    const char* what;
    std::string accessor, view;
    int64_t element;
    int n;
    int ok;
    float want[4];
};

std::string document(const accessor_case& c) {
    return views(c.view) + ",\"accessors\":[" + c.accessor + "]}";
}

} // namespace

// The accessor reader: its type for the component count, the component types, normalisation,
// strides, the element bound and the view bound, finite floats.
TEST(GlbJson, AccessorReads) {
    const std::string v = R"({"buffer":0,"byteLength":64})";
    const accessor_case cases[] = {
        {"u8 VEC4", R"({"bufferView":0,"componentType":5121,"type":"VEC4","count":16})", v, 1, 4, 1, {4, 5, 6, 7}},
        {"u8 normalised", R"({"bufferView":0,"componentType":5121,"type":"VEC2","count":2,"normalized":true})", v, 0,
         2, 1, {0, 1.0f / 255.0f}},
        {"u16", R"({"bufferView":0,"componentType":5123,"type":"SCALAR","count":32})", v, 2, 1, 1, {5 * 256 + 4}},
        {"u16 normalised", R"({"bufferView":0,"componentType":5123,"type":"SCALAR","count":32,"normalized":true})", v,
         2, 1, 1, {(float)(5 * 256 + 4) / 65535.0f}},
        {"u32", R"({"bufferView":0,"componentType":5125,"type":"SCALAR","count":16})", v, 1, 1, 1,
         {(float)0x07060504u}},
        {"float", R"({"bufferView":0,"componentType":5126,"type":"VEC3","count":1,"byteOffset":32})", v, 0, 3, 1,
         {1.5f, -2.0f, 0.25f}},
        {"an infinite float", R"({"bufferView":0,"componentType":5126,"type":"VEC4","count":1,"byteOffset":32})", v,
         0, 4, 0, {}},
        {"type for n", R"({"bufferView":0,"componentType":5121,"type":"VEC3","count":1})", v, 0, 2, 0, {}},
        {"type as written", R"({"bufferView":0,"componentType":5121,"type":"vec2","count":1})", v, 0, 2, 0, {}},
        {"signed byte", R"({"bufferView":0,"componentType":5120,"type":"SCALAR","count":1})", v, 0, 1, 0, {}},
        {"signed short", R"({"bufferView":0,"componentType":5122,"type":"SCALAR","count":1})", v, 0, 1, 0, {}},
        {"sparse", R"({"bufferView":0,"componentType":5121,"type":"SCALAR","count":1,"sparse":{}})", v, 0, 1, 0, {}},
        {"element at the count", R"({"bufferView":0,"componentType":5121,"type":"SCALAR","count":3})", v, 3, 1, 0, {}},
        {"negative element", R"({"bufferView":0,"componentType":5121,"type":"SCALAR","count":3})", v, -1, 1, 0, {}},
        {"last byte is the view's", R"({"bufferView":0,"componentType":5121,"type":"VEC2","count":40})", v, 31, 2, 1,
         {62, 63}},
        {"one byte further", R"({"bufferView":0,"componentType":5121,"type":"VEC2","count":40,"byteOffset":1})", v, 31,
         2, 0, {}},
        {"stride", R"({"bufferView":0,"componentType":5121,"type":"VEC2","count":8})",
         R"({"buffer":0,"byteLength":64,"byteStride":8})", 3, 2, 1, {24, 25}},
        {"stride 0 is a stride", R"({"bufferView":0,"componentType":5121,"type":"VEC2","count":8})",
         R"({"buffer":0,"byteLength":64,"byteStride":0})", 0, 2, 0, {}},
        {"stride as a string is ignored", R"({"bufferView":0,"componentType":5121,"type":"VEC2","count":8})",
         R"({"buffer":0,"byteLength":64,"byteStride":"8"})", 3, 2, 1, {6, 7}},
        {"stride and offset", R"({"bufferView":0,"componentType":5121,"type":"SCALAR","count":8,"byteOffset":2})",
         R"({"buffer":0,"byteLength":64,"byteStride":4})", 5, 1, 1, {22}},
        {"no view", R"({"componentType":5121,"type":"SCALAR","count":8})", v, 0, 1, 0, {}},
        // element x stride + byteOffset wraps past 2^32 to 8 in 32 bits: outside the view.
        {"a wrapping offset", R"({"bufferView":0,"componentType":5121,"type":"SCALAR","count":2147483647})",
         R"({"buffer":0,"byteLength":64,"byteStride":8})", 0x20000001, 1, 0, {}},
        {"a wrapping offset without stride", R"({"bufferView":0,"componentType":5126,"type":"VEC4","count":2147483647})",
         v, 0x10000000, 4, 0, {}},
    };
    for (const accessor_case& c : cases) {
        reader r(document(c), 1, bin64());
        ASSERT_EQ(r.ok, 1) << c.what;
        float out[4] = {-7, -7, -7, -7};
        EXPECT_EQ(glb_read_accessor(r.j, 0, c.element, c.n, out), c.ok) << c.what;
        for (int k = 0; k < 4; k++) {
            if (c.ok && k < c.n)
                EXPECT_EQ(out[k], c.want[k]) << c.what << " " << k;
            else
                EXPECT_EQ(out[k], -7) << c.what << " " << k; // untouched
        }
    }
}

// The whole-accessor check made before anything is sized by an accessor's count: the last
// element must lie in the view, with the sums in 64 bits.
TEST(GlbJson, AccessorHoldsItsCountOnlyWhenTheViewDoes) {
    reader r(views(R"({"buffer":0,"byteLength":64,"byteStride":8})") +
                 R"(,"accessors":[{"bufferView":0,"componentType":5125,"type":"SCALAR","count":2147483647}]})",
             1, bin64());
    ASSERT_EQ(r.ok, 1);
    glb_accessor_reader a;
    ASSERT_EQ(glb_accessor_open(r.j, 0, 1, &a), 1);
    EXPECT_EQ(glb_accessor_holds(a, 8), 1);
    EXPECT_EQ(glb_accessor_holds(a, 9), 0);
    EXPECT_EQ(glb_accessor_holds(a, 0x20000001), 0);
    EXPECT_EQ(glb_accessor_holds(a, 2147483647), 0);
    EXPECT_EQ(glb_accessor_holds(a, 2147483648ull), 0); // more than it counts
    EXPECT_EQ(glb_accessor_holds(a, 0), 0);
    uint32_t v = 0;
    EXPECT_EQ(glb_accessor_index(a, 7, &v), 1);
    EXPECT_EQ(v, 0x3B3A3938u);
    EXPECT_EQ(glb_accessor_index(a, 8, &v), 0);
}
