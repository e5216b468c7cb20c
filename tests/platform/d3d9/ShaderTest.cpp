// Shaders drawn through the translator: instructions and modifiers against their formulas computed here,
// each shader of the system on constant inputs, and a device without shader support.
#include "../d3dx9/ShaderTexts.h"
#include "DeviceFixture.h"
#include "platform/d3d9/ShaderTranslator.h"

#include <d3dx9.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <bit>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace {

using Vec4 = std::array<double, 4>;

// Returns the token stream, or an empty vector when assembly fails; in that case a non-fatal
// failure with the assembler's message has already been added, and PixelShader, VertexShader and
// the translator check compare against empty. The buffer size is in bytes, so it is divided by 4
// to count DWORD tokens. The error buffer is released on both paths because the assembler can fill
// it even when it succeeds.
std::vector<DWORD> Assemble(const std::string& text) {
    LPD3DXBUFFER code = nullptr, errors = nullptr;
    HRESULT hr = D3DXAssembleShader(text.data(), UINT(text.size()), nullptr, nullptr, 0, &code, &errors);
    std::vector<DWORD> tokens;
    if (hr == D3D_OK) {
        const auto* p = static_cast<const DWORD*>(code->GetBufferPointer());
        tokens.assign(p, p + code->GetBufferSize() / 4);
        code->Release();
    } else {
        ADD_FAILURE() << text << static_cast<const char*>(errors->GetBufferPointer());
    }
    if (errors)
        errors->Release();
    return tokens;
}

// Reads a file under the source tree whole. A file that does not open gives an empty string, which
// then fails in Assemble, not here.
std::string ReadSource(const char* relative) {
    std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/" + relative);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Converts an ARGB D3DCOLOR into shader component order (r, g, b, a) on [0, 1]. Alpha moves last,
// so 0x40FF8040 becomes (1, 0.502, 0.251, 0.251).
Vec4 Unpack(D3DCOLOR c) {
    return {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, (c >> 24) / 255.0};
}

void ExpectColour(uint32_t got, const Vec4& want, const std::string& what, int tolerance = 1) {
    int w[4];
    for (int i = 0; i < 4; ++i)
        w[i] = int(std::lround(std::clamp(want[i], 0.0, 1.0) * 255.0));
    EXPECT_NEAR(Red(got), w[0], tolerance) << what;
    EXPECT_NEAR(Green(got), w[1], tolerance) << what;
    EXPECT_NEAR(Blue(got), w[2], tolerance) << what;
    EXPECT_NEAR(Alpha(got), w[3], tolerance) << what;
}

// Per-component helpers of the CPU reference.
Vec4 Map(const Vec4& a, const std::function<double(double)>& f) {
    return {f(a[0]), f(a[1]), f(a[2]), f(a[3])};
}
// The binary form of Map, pairing components by index. It turns std::plus and similar functors
// into the per-component add, sub and mul of the shader formulas.
Vec4 Map2(const Vec4& a, const Vec4& b, const std::function<double(double, double)>& f) {
    return {f(a[0], b[0]), f(a[1], b[1]), f(a[2], b[2]), f(a[3], b[3])};
}
// Mirrors the clamp a result gets when it is held in a register between instructions. It is
// applied only where a test expects such an intermediate; the final output is clamped again to [0,
// 1] by ExpectColour.
Vec4 Range(const Vec4& a) { // ps_1_x registers hold [-1, 1]
    return Map(a, [](double x) { return std::clamp(x, -1.0, 1.0); });
}
// Replicates a scalar to all four components, as dp3, dp4, rcp and similar replicated results
// write.
Vec4 Splat(double x) {
    return {x, x, x, x};
}

// Must match the def lines in Defs value for value, since each expectation is computed from these
// copies. C3 holds negative and zero components so that cmp and negation show which side they
// took.
const Vec4 C0 = {0.2, 0.4, 0.6, 0.8}, C1 = {0.5, 0.25, 0.9, 0.1}, C2 = {0.3, 0.7, 0.1, 0.5};
const Vec4 C3 = {-0.5, 0.5, 0.0, -0.1};
// Prepended to every pixel-shader case in the instruction test. Other tests set their constants
// through the device instead.
const char* const Defs =
    "def c0, 0.2, 0.4, 0.6, 0.8\ndef c1, 0.5, 0.25, 0.9, 0.1\ndef c2, 0.3, 0.7, 0.1, 0.5\n"
    "def c3, -0.5, 0.5, 0, -0.1\n";

// Adds shader, texture and grid-cell helpers to the device fixture. Each test reads the whole
// target once with ReadTarget and then checks one pixel per cell.
class ShaderTest : public DeviceTest {
protected:
    // Returns null when assembly failed (the failure is already recorded) or when creation did not
    // set the pointer, so callers ASSERT_NE on the result. The caller releases the shader.
    IDirect3DPixelShader9* PixelShader(const std::string& text) {
        std::vector<DWORD> tokens = Assemble(text);
        IDirect3DPixelShader9* shader = nullptr;
        if (!tokens.empty()) {
            EXPECT_EQ(device->CreatePixelShader(tokens.data(), &shader), D3D_OK) << text;
        }
        return shader;
    }
    // Same contract as PixelShader, for vertex shaders.
    IDirect3DVertexShader9* VertexShader(const std::string& text) {
        std::vector<DWORD> tokens = Assemble(text);
        IDirect3DVertexShader9* shader = nullptr;
        if (!tokens.empty()) {
            EXPECT_EQ(device->CreateVertexShader(tokens.data(), &shader), D3D_OK) << text;
        }
        return shader;
    }
    // Makes a 1-texel-high, one-level managed texture whose width is the number of texels given,
    // filled in order. With a single row the row pitch never matters.
    IDirect3DTexture9* Texture(std::initializer_list<uint32_t> texels, D3DFORMAT format = D3DFMT_A8R8G8B8) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(
            device->CreateTexture(UINT(texels.size()), 1, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr),
            D3D_OK);
        D3DLOCKED_RECT locked{};
        texture->LockRect(0, &locked, nullptr, 0);
        // V8U8 texels are two bytes each, so every value is cut to its low 16 bits before the
        // copy.
        if (format == D3DFMT_V8U8) {
            std::vector<uint16_t> words;
            for (uint32_t t : texels)
                words.push_back(uint16_t(t));
            std::memcpy(locked.pBits, words.data(), words.size() * 2);
        } else {
            std::memcpy(locked.pBits, texels.begin(), texels.size() * 4);
        }
        texture->UnlockRect(0);
        return texture;
    }
    // A cell of an 8 x 8 grid, pre-transformed, with texture coordinates (u, v) in all four sets.
    void Cell(int cell, D3DCOLOR diffuse, float u = 0.5f, float v = 0.5f) {
        // Field order must follow D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX4: position with rhw,
        // the DWORD colour, then four 2D coordinate sets.
        struct Vertex {
            float x, y, z, rhw;
            D3DCOLOR color;
            float t[4][2];
        };
        // Pre-transformed coordinates are pixels. Cell 10 gives l = 10 % 8 * 8 = 16 and t = 10 / 8
        // * 8 = 8, an 8 x 8 square at (16, 8).
        float l = float(cell % 8 * 8), t = float(cell / 8 * 8);
        Vertex q[4] = {{l, t, 0.5f, 1, diffuse, {}},
                       {l + 8, t, 0.5f, 1, diffuse, {}},
                       {l, t + 8, 0.5f, 1, diffuse, {}},
                       {l + 8, t + 8, 0.5f, 1, diffuse, {}}};
        // Every set carries the same (u, v), so whichever texture register a shader reads gets
        // those values.
        for (Vertex& x : q)
            for (auto& set : x.t)
                set[0] = u, set[1] = v;
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX4);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof q[0]), D3D_OK) << "cell " << cell;
    }
    // Samples the cell's centre, well away from its edges. Cell 10 reads (20, 12).
    static uint32_t CellPixel(const Pixels& p, int cell) {
        return p.At(unsigned(cell % 8 * 8 + 4), unsigned(cell / 8 * 8 + 4));
    }
};

} // namespace

// The reported versions and limits must agree with what creation accepts. The three token arrays
// below must each be refused.
TEST_F(ShaderTest, CapsReportShaderVersionsTheTranslatorTakes) {
    D3DCAPS9 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.VertexShaderVersion, DWORD(D3DVS_VERSION(1, 1)));
    EXPECT_EQ(caps.PixelShaderVersion, DWORD(D3DPS_VERSION(1, 3)));
    EXPECT_EQ(caps.MaxVertexShaderConst, 96u);
    EXPECT_EQ(caps.PixelShader1xMaxValue, 1.0f);
    // What the translator does not take is refused at creation, not drawn wrong.
    const DWORD ps20[] = {0xFFFF0200, 0x0000FFFF};
    const DWORD unknownOpcode[] = {0xFFFF0101, 0x00000059, 0x800F0000, 0x0000FFFF};
    const DWORD badRegister[] = {0xFFFF0101, 0x00000001, 0x800F0005, 0x90E40000, 0x0000FFFF};
    // Every refusal must leave the out-pointer null, so a single check at the end covers all three
    // calls.
    IDirect3DPixelShader9* shader = nullptr;
    EXPECT_EQ(device->CreatePixelShader(ps20, &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreatePixelShader(unknownOpcode, &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreatePixelShader(badRegister, &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(shader, nullptr);
    IDirect3DVertexShader9* vs = nullptr;
    const DWORD psAsVs[] = {0xFFFF0101, 0x0000FFFF};
    EXPECT_EQ(device->CreateVertexShader(psAsVs, &vs), D3DERR_INVALIDCALL);
}

TEST_F(ShaderTest, PixelInstructionsAndModifiersMatchTheirFormulas) {
    struct Case {
        const char* code;
        Vec4 want;
    };
    auto add = [](const Vec4& a, const Vec4& b) { return Map2(a, b, std::plus<double>()); };
    auto mul = [](const Vec4& a, const Vec4& b) { return Map2(a, b, std::multiplies<double>()); };
    auto scale = [](const Vec4& a, double s) { return Map(a, [s](double x) { return x * s; }); };
    auto dot3 = [](const Vec4& a, const Vec4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    // The diffuse is what every Cell call below passes, and the texel is the one-texel texture
    // bound to stage 0.
    const Vec4 diffuse = Unpack(0x40FF8040), texel = Unpack(0xC0804020);
    // Worked: C0 - C1 = (-0.3, 0.15, -0.3, 0.7); times 4 it is (-1.2, 0.6, -1.2, 2.8); held to
    // (-1, 0.6, -1, 1). Multiplied by -C2 that gives (0.3, -0.42, 0.1, -0.5), which is stored as
    // (0.3, 0, 0.1, 0).
    const Vec4 r1x4 = Range(scale(Map2(C0, C1, std::minus<double>()), 4));
    // The selection cases hold as follows. cnd picks its second operand when c0.a = 0.8 > 0.5, and
    // its third for c1.a = 0.1. cmp takes c1 where C3 >= 0, so x (-0.5) and w (-0.1) come from c2
    // and z (0) from c1. add_sat's reference stays unsaturated (blue 1.5) because ExpectColour
    // clamps it. texcoord writes the cell's (0.25, 0.75).
    const Case cases[] = {
        {"mov r0, c0", C0},
        {"add r0, c0, c1", add(C0, C1)},
        {"sub r0, c1, c0", Map2(C1, C0, std::minus<double>())},
        {"mul r0, c0, c1", mul(C0, C1)},
        {"mad r0, c0, c1, c2", add(mul(C0, C1), C2)},
        {"lrp r0, c0, c1, c2", add(mul(C0, C1), mul(Map(C0, [](double x) { return 1 - x; }), C2))},
        {"dp3 r0, c0, c1", Splat(dot3(C0, C1))},
        {"dp4 r0, c0, c1", Splat(dot3(C0, C1) + C0[3] * C1[3])},
        {"cnd r0, c0.a, c1, c2", C1},
        {"cnd r0, c1.a, c1, c2", C2},
        {"cmp r0, c3, c1, c2", {C2[0], C1[1], C1[2], C2[3]}},
        {"mul_x2 r0, c0, c1", scale(mul(C0, C1), 2)},
        {"mul_x4 r0, c0, c1", scale(mul(C0, C1), 4)},
        {"add_d2 r0, c0, c1", scale(add(C0, C1), 0.5)},
        {"add_sat r0, c0, c1", add(C0, C1)},
        {"add r0, c1, -c0_bias", add(C1, Map(C0, [](double x) { return 0.5 - x; }))},
        {"add r0, c1, c0_bias", add(C1, Map(C0, [](double x) { return x - 0.5; }))},
        {"mad r0, c0_bx2, c1, c2", add(mul(Map(C0, [](double x) { return 2 * x - 1; }), C1), C2)},
        {"mad r0, -c0_bx2, c1, c2", add(mul(Map(C0, [](double x) { return 1 - 2 * x; }), C1), C2)},
        {"mov r0, 1-c0", Map(C0, [](double x) { return 1 - x; })},
        {"mov r0, c0.a", Splat(C0[3])},
        {"mov r0, -c3", Map(C3, [](double x) { return -x; })},
        {"mov r0, v0", diffuse},
        {"tex t0\nmul r0, t0, v0", mul(texel, diffuse)},
        {"texcoord t1\nmov r0, c2\nmov r0.rg, t1", {0.25, 0.75, C2[2], C2[3]}},
        {"mov r0.rgb, c0\n+mov r0.a, c1.a", {C0[0], C0[1], C0[2], C1[3]}},
        // A co-issued pair reads its registers as they were before the pair.
        {"mov r0, c0\nmov r0.rgb, c1\n+mov r0.a, r0.b", {C1[0], C1[1], C1[2], C0[2]}},
        // Results are held to [-1, 1] between instructions.
        {"add_x4 r1, c0, c1\nmul r0, r1, c2", mul(Range(scale(add(C0, C1), 4)), C2)},
        {"sub_x4 r1, c0, c1\nmul r0, r1, -c2", mul(r1x4, Map(C2, [](double x) { return -x; }))},
        {"def c4, 2, -2, 0.5, 1\nmov r0, c4", {1, 0, 0.5, 1}},
        {"mov r0, c5", {1, 0.5, 0, 1}},
        {"mov r0.a, c1\nmov r0.rgb, c0", {C0[0], C0[1], C0[2], C1[3]}},
    };
    IDirect3DTexture9* texture = Texture({0xC0804020});
    device->SetTexture(0, texture);
    // c5 has no def in Defs, so this device constant is what the c5 case reads: (3, 0.5, -4, 1)
    // held to (1, 0.5, -1, 1), then stored as (1, 0.5, 0, 1).
    const float c5[4] = {3.0f, 0.5f, -4.0f, 1.0f}; // read clamped to [-1, 1]
    device->SetPixelShaderConstantF(5, c5, 1);
    Unlit();
    // A black target makes an unwritten cell read 0 in every channel.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    std::vector<IDirect3DPixelShader9*> shaders;
    int cell = 0;
    // Each case gets its own shader and the next cell in order, so case i is checked at cell i.
    // The grid holds 64 cells, which bounds the list. The shaders are released only after the
    // readback.
    for (const Case& c : cases) {
        std::string code = c.code;
        // Texture instructions come first, so the definitions go after them.
        std::string text = "ps_1_3\n" + std::string(Defs) + code + "\n";
        // The check also catches texcoord lines. "tex t0\nmul r0, t0, v0" becomes "ps_1_3\ntex
        // t0\n" + Defs + "mul r0, t0, v0\n".
        if (code.starts_with("tex"))
            text = "ps_1_3\n" + code.substr(0, code.find('\n') + 1) + Defs +
                   code.substr(code.find('\n') + 1) + "\n";
        IDirect3DPixelShader9* shader = PixelShader(text);
        ASSERT_NE(shader, nullptr);
        shaders.push_back(shader);
        device->SetPixelShader(shader);
        // Every cell gets the same diffuse and coordinates (0.25, 0.75), which the v0, tex and
        // texcoord cases rely on.
        Cell(cell++, 0x40FF8040, 0.25f, 0.75f);
    }
    // Unbinds the shader before reading back; the cells already drawn keep their pixels.
    device->SetPixelShader(nullptr);
    Pixels p = ReadTarget();
    for (int i = 0; i < cell; ++i)
        ExpectColour(CellPixel(p, i), cases[i].want, cases[i].code);
    for (auto* s : shaders)
        s->Release();
    device->SetTexture(0, nullptr);
    texture->Release();
}

// Each vs_1_1 case writes its r0 to oD0, so a cell's colour is the instruction's result clamped to
// [0, 1].
TEST_F(ShaderTest, VertexInstructionsMatchTheirFormulas) {
    struct Case {
        const char* code;
        Vec4 want;
    };
    // c4 = (4, 16, -1, 1.5), c5 = (1.25, -0.25, 2.75, 0.5), c6 = (0.5, 0.5, 0.5, 2), c9 = (2.7, ...)
    const Vec4 C4 = {4, 16, -1, 1.5};
    auto dot4 = [](const Vec4& a, const Vec4& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    };
    // Some worked results. slt compares 0.2<0.5, 0.4<0.25, 0.6<0.9 and 0.8<0.1, giving (1, 0, 1,
    // 0). rsq of 16 is 0.25 and exp of -1 is 0.5. frc of -0.25 is 0.75. lit of (0.5, 0.5, 0.5, 2)
    // gives y = 0.5 and z = 0.5^2 = 0.25. The address register floors, so 2.7 reads c[2] = C2.
    // -c3.wzyx swizzles to (-0.1, 0, 0.5, -0.5) and negates it.
    const Case cases[] = {
        {"mov r0, c0", C0},
        {"add r0, c0, c1", Map2(C0, C1, std::plus<double>())},
        {"sub r0, c1, c2", Map2(C1, C2, std::minus<double>())},
        {"mad r0, c0, c1, c2",
         {C0[0] * C1[0] + C2[0], C0[1] * C1[1] + C2[1], C0[2] * C1[2] + C2[2], C0[3] * C1[3] + C2[3]}},
        {"dp3 r0, c0, c1", Splat(C0[0] * C1[0] + C0[1] * C1[1] + C0[2] * C1[2])},
        {"dp4 r0, c0, c1", Splat(dot4(C0, C1))},
        {"min r0, c0, c1", Map2(C0, C1, [](double a, double b) { return std::min(a, b); })},
        {"max r0, c0, c1", Map2(C0, C1, [](double a, double b) { return std::max(a, b); })},
        {"slt r0, c0, c1", {1, 0, 1, 0}},
        {"sge r0, c0, c1", {0, 1, 0, 1}},
        {"rcp r0, c4.x", Splat(0.25)},
        {"rsq r0, c4.y", Splat(0.25)},
        {"exp r0, c4.z", Splat(0.5)},
        {"log r0, c4.w", Splat(std::log2(1.5))},
        {"frc r0, c5", {0.25, 0.75, 0.75, 0.5}},
        {"expp r0, c4.w", {1, 0.5, std::exp2(1.5) - 2, 1}}, // z over 1 is shown as z - 2 below
        {"lit r0, c6", {1, 0.5, 0.25, 1}},
        {"dst r0, c0, c1", {1, C0[1] * C1[1], C0[2], C1[3]}},
        {"m4x4 r0, c0, c0", {dot4(C0, C0), dot4(C0, C1), dot4(C0, C2), dot4(C0, C3)}},
        {"mov r0, c2\nm3x2 r0, c0, c0",
         {C0[0] * C0[0] + C0[1] * C0[1] + C0[2] * C0[2], C0[0] * C1[0] + C0[1] * C1[1] + C0[2] * C1[2], C2[2],
          C2[3]}},
        {"mov a0.x, c9.x\nmov r0, c[a0.x + 0]", C2},
        {"mov a0.x, c9.y\nmov r0, c[a0.x + 2]", C1}, // -0.5 rounds down to -1
        {"mov r0, -c3.wzyx", {0.1, 0, -0.5, 0.5}},
        {"mov r0.xz, c0\nmov r0.yw, c1", {C0[0], C1[1], C0[2], C1[3]}},
    };
    // A black target makes an unwritten cell read 0 in every channel.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    Unlit();
    // Rows 0 to 3 must equal C0 to C3 and rows 4 to 6 the values in the comment above. Rows 7 and
    // 8 are zero, and row 9 holds the address-register inputs.
    const float consts[][4] = {{0.2f, 0.4f, 0.6f, 0.8f},
                               {0.5f, 0.25f, 0.9f, 0.1f},
                               {0.3f, 0.7f, 0.1f, 0.5f},
                               {-0.5f, 0.5f, 0.0f, -0.1f},
                               {4, 16, -1, 1.5f},
                               {1.25f, -0.25f, 2.75f, 0.5f},
                               {0.5f, 0.5f, 0.5f, 2},
                               {0, 0, 0, 0},
                               {0, 0, 0, 0},
                               {2.7f, -0.5f, 0, 0}};
    // Ten registers are loaded, c0 to c9, in one call.
    ASSERT_EQ(device->SetVertexShaderConstantF(0, &consts[0][0], 10), D3D_OK);
    std::vector<IDirect3DVertexShader9*> shaders;
    int cell = 0;
    for (const Case& c : cases) {
        // Position passes straight through to oPos. For expp only, z = 2^1.5 ≈ 2.83 is reduced by
        // c6.w = 2 so that it fits the colour range.
        std::string text = "vs_1_1\ndcl_position v0\nmov oPos, v0\n" + std::string(c.code) +
                           (std::string(c.code).starts_with("expp") ? "\nadd r0.z, r0.z, -c6.w" : "") +
                           "\nmov oD0, r0\n";
        IDirect3DVertexShader9* shader = VertexShader(text);
        ASSERT_NE(shader, nullptr);
        shaders.push_back(shader);
        device->SetVertexShader(shader);
        // The cell in clip space: x right, y up.
        float l = -1 + float(cell % 8) * 0.25f, t = 1 - float(cell / 8) * 0.25f;
        float q[4][3] = {
            {l, t, 0.5f}, {l + 0.25f, t, 0.5f}, {l, t - 0.25f, 0.5f}, {l + 0.25f, t - 0.25f, 0.5f}};
        device->SetFVF(D3DFVF_XYZ);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof q[0]), D3D_OK);
        ++cell;
    }
    device->SetVertexShader(nullptr);
    Pixels p = ReadTarget();
    for (int i = 0; i < cell; ++i)
        ExpectColour(CellPixel(p, i), cases[i].want, cases[i].code);
    (void)C4;
    for (auto* s : shaders)
        s->Release();
}

// The material effects' pixel shaders on constant textures, diffuse colour and coefficient, against the
// formula of each.
TEST_F(ShaderTest, MaterialEffectShadersMatchTheirFormulas) {
    // The shaders sample stages 0 to 2 and read the diffuse colour through v0.
    const D3DCOLOR t0c = 0x60C08040, t1c = 0xA0406080, t2c = 0x80FF2010, diffuse = 0xC0A0E060;
    const Vec4 t0 = Unpack(t0c), t1 = Unpack(t1c), t2 = Unpack(t2c), v0 = Unpack(diffuse);
    // Must equal the coefficient set through SetPixelShaderConstantF below.
    const Vec4 c0 = {0.6, 0.6, 0.6, 0.6};
    // These versions hold each intermediate to [-1, 1], as the shaders' registers are held between
    // instructions.
    auto mul = [](const Vec4& a, const Vec4& b) { return Range(Map2(a, b, std::multiplies<double>())); };
    auto mad = [](const Vec4& a, const Vec4& b, const Vec4& c) {
        return Range({a[0] * b[0] + c[0], a[1] * b[1] + c[1], a[2] * b[2] + c[2], a[3] * b[3] + c[3]});
    };
    auto rgbA = [](const Vec4& rgb, double a) { return Vec4{rgb[0], rgb[1], rgb[2], a}; };
    // Shaders 1 to 6, step by step as written.
    Vec4 bump = mad(mul(t1, Splat(t1[3])), v0, mul(mul(t0, Splat(1 - t0[3])), v0));
    Vec4 s2r0 = mul(t0, v0);
    Vec4 s2 = rgbA(mad(mul(t1, Splat(t1[3])), c0, s2r0), s2r0[3]);
    Vec4 s3 = rgbA(mad(mul(t0, Splat(t0[3])), c0, v0), v0[3]);
    Vec4 s4 = mad(mul(t2, Splat(t2[3])), c0, bump);
    Vec4 s5r0 = mul(rgbA(mul(t0, Splat(1 - t0[3])), t0[3]), v0);
    s5r0 = mad(rgbA(mul(t1, Splat(t1[3])), t1[3]), v0, s5r0);
    Vec4 s5 = mad(mul(mul(t2, Splat(t2[3])), Splat(s5r0[3])), c0, s5r0);
    Vec4 s6 = mad(mul(t2, Splat(s5r0[3])), c0, s5r0);
    // Must follow the order of ShaderTexts::MaterialEffects, since shader i draws cell i.
    const Vec4 want[] = {bump, s2, s3, s4, s5, s6};

    // One-texel textures give a constant sample whatever the coordinates.
    IDirect3DTexture9* textures[3] = {Texture({t0c}), Texture({t1c}), Texture({t2c})};
    for (DWORD i = 0; i < 3; ++i)
        device->SetTexture(i, textures[i]);
    const float coefficient[4] = {0.6f, 0.6f, 0.6f, 0.6f};
    device->SetPixelShaderConstantF(0, coefficient, 1);
    Unlit();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    const auto& texts = ShaderTexts::MaterialEffects();
    std::vector<IDirect3DPixelShader9*> shaders;
    for (size_t i = 0; i < texts.size(); ++i) {
        shaders.push_back(PixelShader(texts[i].second));
        ASSERT_NE(shaders.back(), nullptr);
        device->SetPixelShader(shaders.back());
        Cell(int(i), diffuse);
    }
    device->SetPixelShader(nullptr);
    Pixels p = ReadTarget();
    for (size_t i = 0; i < texts.size(); ++i)
        ExpectColour(CellPixel(p, int(i)), want[i], texts[i].first, 2);
    for (auto* s : shaders)
        s->Release();
    for (DWORD i = 0; i < 3; ++i) {
        device->SetTexture(i, nullptr);
        textures[i]->Release();
    }
}

// The water's shader files: the vertex shader places the slice and the pixel shader displaces the
// environment lookup by the bump map through stage 3's bump matrix.
TEST_F(ShaderTest, WaterShadersDrawWithTheBumpMatrix) {
    // Both sources are read from the tree and assembled here, so an edit to either file shows up
    // in this test.
    IDirect3DVertexShader9* vs = VertexShader(ReadSource("data/Shaders/WaterPS11.vsh"));
    IDirect3DPixelShader9* ps = PixelShader(ReadSource("data/Shaders/WaterPS11.psh"));
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(ps, nullptr);
    IDirect3DTexture9* white = Texture({0xFFFFFFFF});
    // Bump (du, dv) = (0.5, 0) as V8U8 (U in the low byte); environment: red left half, green right half.
    IDirect3DTexture9* bumpV8U8 = nullptr;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &bumpV8U8, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    bumpV8U8->LockRect(0, &locked, nullptr, 0);
    const uint16_t du = 0x0040; // 64 / 127
    std::memcpy(locked.pBits, &du, 2);
    bumpV8U8->UnlockRect(0);
    // The environment is two texels, red then green. With point filtering, u below 0.5 samples red
    // and u from 0.5 up samples green.
    IDirect3DTexture9* environment = Texture({0xFFFF0000, 0xFF00FF00});
    device->SetTexture(0, white);
    device->SetTexture(1, white);
    device->SetTexture(2, bumpV8U8);
    device->SetTexture(3, environment);
    // Point filtering keeps the two environment texels from blending, so the left/right split is
    // sharp. Clamping keeps an offset u past 1 on the green texel.
    for (DWORD s = 0; s < 4; ++s) {
        device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    }
    Unlit();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    // c0-c3 identity (clip = position), c4-c7 identity (world = position), c8: no scroll, the environment
    // coordinate u = 0.4 + position x * 0.1; c9: water colour, alpha = weight of the reflection.
    float c[10][4] = {
        {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},       {1, 0, 0, 0},
        {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0.4f, 0.1f, 0, 0}, {0.25f, 0.25f, 0.25f, 1.0f}};
    // Ten registers are loaded, c0 to c9, in one call.
    device->SetVertexShaderConstantF(0, &c[0][0], 10);
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
        {0, 28, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    device->SetVertexDeclaration(declaration);
    struct Vertex {
        float x, y, z, t[3][2];
    };
    // Each band is half of clip space wide and its full height. The left band covers x from -1 to
    // -0.5 and the right from 0 to 0.5.
    auto quad = [&](float left) {
        // A vertical band of clip space; texture coordinate sets all 0.5.
        Vertex q[4] = {{left, 1, 0.5f, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}},
                       {left + 0.5f, 1, 0.5f, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}},
                       {left, -1, 0.5f, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}},
                       {left + 0.5f, -1, 0.5f, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}}};
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof q[0]), D3D_OK);
    };
    // Left band: matrix 0, u about 0.4 -> red. Right band: M00 = 0.5 shifts u by 0.5 x 0.504 -> green.
    quad(-1.0f);
    // Texture stage states take a DWORD, so the float's bits are passed unchanged. The left band
    // was drawn before this, with the matrix at zero.
    device->SetTextureStageState(3, D3DTSS_BUMPENVMAT00, std::bit_cast<DWORD>(0.5f));
    quad(0.0f);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    Pixels p = ReadTarget();
    // colour = white x white x 2 x water (0.5) + environment x water alpha (1), alpha = water alpha.
    ExpectColour(p.At(4, 32), {1.0, 0.5, 0.5, 1.0}, "no bump offset");
    ExpectColour(p.At(36, 32), {0.5, 1.0, 0.5, 1.0}, "offset by the bump matrix");
    vs->Release();
    ps->Release();
    declaration->Release();
    for (DWORD s = 0; s < 4; ++s)
        device->SetTexture(s, nullptr);
    white->Release();
    bumpV8U8->Release();
    environment->Release();
}

// Shader support is switched off only around CreateDevice. It is turned back on before the result
// is asserted, so a failed assertion cannot leave it off for later tests.
TEST_F(ShaderTest, ADeviceWithoutShaderSupportReportsAndTakesNone) {
    ASSERT_EQ(device->Release(), 0u);
    D3D9::SetShaderSupport(false);
    device = nullptr;
    HRESULT created =
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device);
    D3D9::SetShaderSupport(true);
    ASSERT_EQ(created, D3D_OK);
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    // Only the low 16 bits, the version number, must be zero; the type bits above them may remain.
    EXPECT_EQ(caps.VertexShaderVersion & 0xFFFF, 0u);
    EXPECT_EQ(caps.PixelShaderVersion & 0xFFFF, 0u);
    // A valid ps_1_1 shader is assembled so that the refusal can only come from the device's
    // missing support.
    std::vector<DWORD> tokens = Assemble("ps_1_1\nmov r0, v0\n");
    IDirect3DPixelShader9* shader = nullptr;
    EXPECT_EQ(device->CreatePixelShader(tokens.data(), &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(shader, nullptr);
}

// Tangents, blend weights and blend indices reach a vs_1_1 shader from their declaration elements; each cell
// shows tangent x weight.x + indices / 255 against that formula.
TEST_F(ShaderTest, TangentAndBlendInputsReachTheVertexShader) {
    struct Vertex {
        float position[3];
        float tangent[3];
        float weights[4];
        uint8_t indices[4];
    };
    // UBYTE4 reaches the shader as integers 0 to 255, not normalised, which is why c0.x scales
    // them by 1/255.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TANGENT, 0},
                                          {0, 24, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_BLENDWEIGHT, 0},
                                          {0, 40, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    IDirect3DVertexShader9* shader =
        VertexShader("vs_1_1\ndcl_position v0\ndcl_tangent v1\ndcl_blendweight v2\ndcl_blendindices v3\n"
                     "mov oPos, v0\nmul r0, v3, c0.x\nmad oD0, v1, v2.x, r0\n");
    ASSERT_NE(shader, nullptr);
    const float scale[4] = {1.0f / 255.0f, 0, 0, 0};
    device->SetVertexShaderConstantF(0, scale, 1);
    Unlit();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    device->SetVertexDeclaration(declaration);
    device->SetVertexShader(shader);
    struct Case {
        std::array<float, 3> tangent;
        std::array<float, 4> weights;
        std::array<uint8_t, 4> indices;
    };
    // Worked for cell 0: (0.2, 0.4, 0.6, 1) x 0.5 + (51, 102, 153, 0) / 255 = (0.3, 0.6, 0.9,
    // 0.5).
    const Case cases[] = {{{0.2f, 0.4f, 0.6f}, {0.5f, 0.9f, 0.9f, 0.9f}, {51, 102, 153, 0}},
                          {{1.0f, 0.0f, 0.5f}, {0.25f, 0, 0, 0}, {0, 200, 10, 128}},
                          {{-0.5f, 0.8f, 0.1f}, {1.0f, 0, 0, 0}, {255, 0, 100, 255}}};
    int cell = 0;
    for (const Case& c : cases) {
        const float l = -1 + float(cell % 8) * 0.25f, t = 1 - float(cell / 8) * 0.25f;
        const float corners[4][2] = {{l, t}, {l + 0.25f, t}, {l, t - 0.25f}, {l + 0.25f, t - 0.25f}};
        // All four corners carry the same inputs, so the whole cell is one constant colour.
        Vertex q[4];
        for (int i = 0; i < 4; ++i) {
            q[i] = {{corners[i][0], corners[i][1], 0.5f}, {}, {}, {}};
            std::copy(c.tangent.begin(), c.tangent.end(), q[i].tangent);
            std::copy(c.weights.begin(), c.weights.end(), q[i].weights);
            std::copy(c.indices.begin(), c.indices.end(), q[i].indices);
        }
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof q[0]), D3D_OK);
        ++cell;
    }
    device->SetVertexShader(nullptr);
    Pixels p = ReadTarget();
    for (int i = 0; i < cell; ++i) {
        const Case& c = cases[i];
        // A three-component input reads 1 for w.
        const Vec4 tangent = {c.tangent[0], c.tangent[1], c.tangent[2], 1.0};
        Vec4 want;
        for (int k = 0; k < 4; ++k)
            want[size_t(k)] = tangent[size_t(k)] * c.weights[0] + c.indices[size_t(k)] / 255.0;
        ExpectColour(CellPixel(p, i), want, "cell " + std::to_string(i));
    }
    shader->Release();
    declaration->Release();
}

// A vs_1_1 shader's oFog is the vertex fog factor: the colour is mixed towards the fog colour by 1 - oFog
// (clamped to 0..1), whichever vertex fog mode is set, while table fog is off.
TEST_F(ShaderTest, VertexShaderFogOutputMixesTheFogColour) {
    // The colour comes from c0 and the fog factor from c1.x, which each case loads before its
    // draw.
    IDirect3DVertexShader9* shader =
        VertexShader("vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\nmov oFog, c1.x\n");
    ASSERT_NE(shader, nullptr);
    const Vec4 colour = {0.8, 0.6, 0.2, 1.0};
    const Vec4 fog = Unpack(0xFF2040FF);
    Unlit();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    device->SetVertexShader(shader);
    device->SetFVF(D3DFVF_XYZ);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF2040FF);
    // Table fog is off, so the factor comes from the vertex fog output whatever
    // D3DRS_FOGVERTEXMODE holds.
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    const float c0[4] = {float(colour[0]), float(colour[1]), float(colour[2]), float(colour[3])};
    device->SetVertexShaderConstantF(0, c0, 1);
    struct Case {
        float factor;
        DWORD vertexMode;
    };
    // 1.5 clamps to 1 and leaves the colour unchanged. -0.5 clamps to 0 and gives the fog colour
    // alone. EXP and EXP2 must not reshape the factor either.
    const Case cases[] = {{0.25f, D3DFOG_NONE}, {0.25f, D3DFOG_LINEAR}, {0.7f, D3DFOG_EXP},
                          {1.5f, D3DFOG_NONE},  {-0.5f, D3DFOG_NONE},   {0.0f, D3DFOG_EXP2}};
    int cell = 0;
    for (const Case& c : cases) {
        const float c1[4] = {c.factor, 0, 0, 0};
        device->SetVertexShaderConstantF(1, c1, 1);
        device->SetRenderState(D3DRS_FOGVERTEXMODE, c.vertexMode);
        const float l = -1 + float(cell % 8) * 0.25f, t = 1 - float(cell / 8) * 0.25f;
        const float q[4][3] = {
            {l, t, 0.5f}, {l + 0.25f, t, 0.5f}, {l, t - 0.25f, 0.5f}, {l + 0.25f, t - 0.25f, 0.5f}};
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof q[0]), D3D_OK);
        ++cell;
    }
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetVertexShader(nullptr);
    Pixels p = ReadTarget();
    for (int i = 0; i < cell; ++i) {
        const double f = std::clamp(double(cases[i].factor), 0.0, 1.0);
        Vec4 want = Map2(colour, fog, [f](double c, double g) { return c * f + g * (1 - f); });
        want[3] = colour[3]; // fog leaves alpha alone
        ExpectColour(CellPixel(p, i), want, "oFog " + std::to_string(cases[i].factor));
    }
    shader->Release();
}

// Table fog under a vertex shader takes its distance from the position the shader writes (here depth, the
// projection being orthographic), not from oFog: linear fog from 0.2 to 0.8 over cells at three depths.
TEST_F(ShaderTest, TableFogUnderAVertexShaderFollowsDepth) {
    // oFog is set to 0.9 here only to show that table fog ignores it. Using it would give 0.9 in
    // every cell.
    IDirect3DVertexShader9* shader =
        VertexShader("vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\nmov oFog, c1.x\n");
    ASSERT_NE(shader, nullptr);
    const Vec4 colour = {0.8, 0.6, 0.2, 1.0};
    const Vec4 fog = Unpack(0xFF2040FF);
    const float c0[4] = {0.8f, 0.6f, 0.2f, 1.0f}, c1[4] = {0.9f, 0, 0, 0};
    device->SetVertexShaderConstantF(0, c0, 1);
    device->SetVertexShaderConstantF(1, c1, 1);
    Unlit();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    device->SetVertexShader(shader);
    device->SetFVF(D3DFVF_XYZ);
    const float start = 0.2f, end = 0.8f;
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF2040FF);
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    device->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(start));
    device->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(end));
    // Worked: f = (0.8 - z) / 0.6 gives about 0.833 at z = 0.3, 0.5 at z = 0.5 and about 0.167 at
    // z = 0.7.
    const float depths[] = {0.3f, 0.5f, 0.7f};
    int cell = 0;
    for (float z : depths) {
        const float l = -1 + float(cell % 8) * 0.25f, t = 1 - float(cell / 8) * 0.25f;
        const float q[4][3] = {{l, t, z}, {l + 0.25f, t, z}, {l, t - 0.25f, z}, {l + 0.25f, t - 0.25f, z}};
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof q[0]), D3D_OK);
        ++cell;
    }
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetVertexShader(nullptr);
    Pixels p = ReadTarget();
    for (int i = 0; i < cell; ++i) {
        // The reference uses the quad's z directly as the fog distance, as the comment above
        // describes.
        const double f = std::clamp((end - depths[i]) / double(end - start), 0.0, 1.0);
        Vec4 want = Map2(colour, fog, [f](double c, double g) { return c * f + g * (1 - f); });
        want[3] = colour[3];
        ExpectColour(CellPixel(p, i), want, "depth " + std::to_string(depths[i]));
    }
    shader->Release();
}

// The first half checks the translator's text directly; the second draws with the same shader to
// check the image.
TEST_F(ShaderTest, AVertexShaderPassesOnOnlyTheCoordinatesThePixelHalfReads) {
    const std::vector<DWORD> tokens = Assemble(ReadSource("data/Shaders/WaterPS11.vsh"));
    ASSERT_FALSE(tokens.empty());
    // With no limit the translation declares every coordinate output, up to vTexcoord7.
    const std::string all = D3D9::TranslateVertexShader(tokens.data(), tokens.size(), false);
    EXPECT_NE(all.find("out vec4 vTexcoord7;"), std::string::npos);
    // With the mask 0x3 it still writes vTexcoord1, and no text mentions sets 2, 3 or 7, as the
    // loop checks.
    const std::string two =
        D3D9::TranslateVertexShader(tokens.data(), tokens.size(), false, false, false, 0, 0x3);
    EXPECT_NE(two.find("vTexcoord1 = oT1;"), std::string::npos);
    for (const char* absent : {"vTexcoord2", "vTexcoord3", "vTexcoord7"})
        EXPECT_EQ(two.find(absent), std::string::npos) << absent;

    // The water's vertex shader with the fixed function's pixel half, which samples stage 0 only: the
    // main texture through the shader's first coordinates.
    IDirect3DVertexShader9* vs = VertexShader(ReadSource("data/Shaders/WaterPS11.vsh"));
    ASSERT_NE(vs, nullptr);
    IDirect3DTexture9* main = Texture({0xFF8040C0});
    device->SetTexture(0, main);
    Unlit();
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    // c0 to c7 are identity matrices, so clip position equals vertex position. c8 is zero and c9
    // is all ones.
    float c[10][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0},
                      {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}};
    device->SetVertexShaderConstantF(0, &c[0][0], 10);
    device->SetVertexShader(vs);
    D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
        {0, 28, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    device->SetVertexDeclaration(declaration);
    struct Vertex {
        float x, y, z, t[3][2];
    };
    // Only set 0 holds 0.5; sets 1 and 2 are zero. Stage 0 samples the one-texel texture, so any
    // coordinate returns it.
    Vertex q[4] = {{-1, 1, 0.5f, {{0.5f, 0.5f}, {0, 0}, {0, 0}}},
                   {1, 1, 0.5f, {{0.5f, 0.5f}, {0, 0}, {0, 0}}},
                   {-1, -1, 0.5f, {{0.5f, 0.5f}, {0, 0}, {0, 0}}},
                   {1, -1, 0.5f, {{0.5f, 0.5f}, {0, 0}, {0, 0}}}};
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof q[0]), D3D_OK);
    device->SetVertexShader(nullptr);
    Pixels p = ReadTarget();
    // The quad covers all of clip space, and the sampled texel is selected unmodulated, alpha
    // included.
    EXPECT_EQ(p.At(32, 32), 0xFF8040C0u);
    vs->Release();
    declaration->Release();
    device->SetTexture(0, nullptr);
    main->Release();
}

// World matrices set while a vertex shader draws leave its output alone and place the next draw of the
// fixed function: quads of one place in clip space, each pair drawn by the shader (red) and then by the
// fixed function (unlit white, moved by the world matrix last set), the viewport set again in between.
TEST_F(ShaderTest, WorldMatricesSetUnderAVertexShaderPlaceTheNextFixedFunctionDraw) {
    // The shader ignores the transforms: its output is the clip position and red from c0.
    IDirect3DVertexShader9* shader = VertexShader("vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\n");
    ASSERT_NE(shader, nullptr);
    const float red[4] = {1, 0, 0, 1};
    device->SetVertexShaderConstantF(0, red, 1);
    Unlit();
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1;
    // With identity view and projection, a world translation of 0.25 in x moves a quad exactly one
    // grid cell to the right.
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    device->SetFVF(D3DFVF_XYZ);
    D3DVIEWPORT9 viewport{};
    device->GetViewport(&viewport);
    // A quad on cell `row` * 8 of the 8 x 8 grid, in clip space.
    const auto quad = [this](int row) {
        const float t = 1 - float(row) * 0.25f;
        const float q[4][3] = {
            {-1, t, 0.5f}, {-0.75f, t, 0.5f}, {-1, t - 0.25f, 0.5f}, {-0.75f, t - 0.25f, 0.5f}};
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof q[0]), D3D_OK) << "row " << row;
    };
    // World matrices moving a quad right by `cells` cells.
    const auto world = [this, &identity](int cells) {
        D3DMATRIX m = identity;
        m._41 = 0.25f * float(cells);
        device->SetTransform(D3DTS_WORLD, &m);
    };
    // In each row the shader draws twice at column 0: once after world(1) and once after world(2 +
    // row) and a fresh SetViewport. Then the fixed function draws with the last matrix. Column 1
    // must stay black, which shows world(1) was replaced before any fixed-function draw.
    for (int row = 0; row < 3; ++row) {
        device->SetVertexShader(shader);
        world(1);
        quad(row);
        world(2 + row);
        device->SetViewport(&viewport);
        quad(row);
        device->SetVertexShader(nullptr);
        quad(row);
    }
    Pixels p = ReadTarget();
    for (int row = 0; row < 3; ++row) {
        // Row 0 expects white at cell 2, row 1 at cell 11 and row 2 at cell 20, the column 2 + row
        // that the last world matrix names.
        EXPECT_EQ(CellPixel(p, row * 8), 0xFFFF0000u) << "row " << row;
        EXPECT_EQ(CellPixel(p, row * 8 + 1), 0x00000000u) << "row " << row;
        EXPECT_EQ(CellPixel(p, row * 8 + 2 + row), 0xFFFFFFFFu) << "row " << row;
    }
    shader->Release();
}
