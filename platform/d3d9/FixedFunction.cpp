/*
 * Turns a compact key of Direct3D 9 fixed-function state into a GLSL 3.30 vertex and fragment
 * program, compiles and links it, and keeps it in a cache keyed by that state. VertexSource emits
 * transform, lighting, fog and texture-coordinate code. FragmentSource emits the texture-stage
 * cascade, specular add, fog blend and alpha test. Both declare only the uniform blocks they read,
 * and the block text matches the Uniforms layout so each block's byte range can be uploaded on its
 * own. ProgramCache::Get builds each program once, then binds its blocks to their UniformBlock
 * numbers and its samplers to units 0-7.
 */
#include "platform/d3d9/FixedFunction.h"

#include <d3d9.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace D3D9 {
namespace {

// The blocks' GLSL, in the order and layout of Uniforms.
const char* const blockNames[BlockCount] = {"Transforms", "TextureMatrices", "Lighting", "Pixels", "Stages"};
// Indexed by UniformBlock, like blockNames. Each block's members follow Uniforms in the same
// order, so std140 offsets inside a block equal byte offsets from that block's uniformRanges
// begin; reordering either side breaks uploads.
const char* const blockSources[BlockCount] = {
    R"(layout(std140) uniform Transforms {
    vec4 screen;
    vec4 pixelOffset;
};
)",
    R"(layout(std140) uniform TextureMatrices {
    mat4 textureMatrix[8];
};
)",
    R"(layout(std140) uniform Lighting {
    vec4 lightDiffuse[8];
    vec4 lightSpecular[8];
    vec4 lightAmbient[8];
    vec4 lightPosition[8];
    vec4 lightDirection[8];
    vec4 lightAttenuation[8];
    vec4 lightSpot[8];
    vec4 materialDiffuse;
    vec4 materialAmbient;
    vec4 materialSpecular;
    vec4 materialEmissive;
    vec4 materialPower;
    vec4 globalAmbient;
};
)",
    R"(layout(std140) uniform Pixels {
    vec4 textureFactor;
    vec4 fogColor;
    vec4 fogParameters;
    vec4 alphaRef;
};
)",
    R"(layout(std140) uniform Stages {
    vec4 stageConstant[8];
    vec4 bumpEnv[8];
};
)"};

// Whether a fragment stage reads the stages' block: a stage constant as an argument, or a bump matrix.
bool ReadsStageBlock(const ProgramKey& k) {
    // Only the source bits count, so complement and alpha-replicate modifiers on a constant
    // argument still select the stage block.
    auto constant = [](uint8_t arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_CONSTANT; };
    // Stages past stageCount are never inspected, so stale entries in the key do not add the
    // block.
    for (int i = 0; i < k.stageCount; ++i) {
        const StageKey& st = k.stage[i];
        if (st.colorOp == D3DTOP_BUMPENVMAP || st.colorOp == D3DTOP_BUMPENVMAPLUMINANCE ||
            constant(st.colorArg0) || constant(st.colorArg1) || constant(st.colorArg2) ||
            constant(st.alphaArg0) || constant(st.alphaArg1) || constant(st.alphaArg2))
            return true;
    }
    return false;
}

// Formats into a stack buffer with snprintf and returns it as a std::string; the pattern's
// conversions must match the types passed.
std::string Format(const char* pattern, auto... values) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, pattern, values...);
    return buffer;
}

// The colour side reads the texture through arguments 1 and 2, through argument 0 only for
// MULTIPLYADD and LERP, and implicitly through the texture-alpha blends and BUMPENVMAP. The alpha
// side counts only while alphaOp is not DISABLE.
bool UsesTexture(const StageKey& s) {
    auto isTexture = [](uint8_t arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
    bool colorUses =
        isTexture(s.colorArg1) || isTexture(s.colorArg2) ||
        ((s.colorOp == D3DTOP_MULTIPLYADD || s.colorOp == D3DTOP_LERP) && isTexture(s.colorArg0)) ||
        s.colorOp == D3DTOP_BLENDTEXTUREALPHA || s.colorOp == D3DTOP_BLENDTEXTUREALPHAPM ||
        s.colorOp == D3DTOP_BUMPENVMAP;
    bool alphaUses =
        s.alphaOp != D3DTOP_DISABLE &&
        (isTexture(s.alphaArg1) || isTexture(s.alphaArg2) ||
         ((s.alphaOp == D3DTOP_MULTIPLYADD || s.alphaOp == D3DTOP_LERP) && isTexture(s.alphaArg0)) ||
         s.alphaOp == D3DTOP_BLENDTEXTUREALPHA || s.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM);
    return colorUses || alphaUses;
}

} // namespace

// Example: stage 0 has a 2D texture and MODULATEs TEXTURE with DIFFUSE, and stage 1 has no
// texture; the mask is 1u. A stage with a bound texture that its ops never read gets no bit
// either.
unsigned SampledStages(const ProgramKey& k) {
    unsigned mask = 0;
    for (int i = 0; i < k.stageCount; ++i)
        if (k.stage[i].texture && UsesTexture(k.stage[i]))
            mask |= 1u << i;
    return mask;
}

namespace {

// The colour source of a material component: a vertex colour when COLORVERTEX asks and the vertex has it.
std::string MaterialSource(const ProgramKey& k, uint8_t source, const char* material) {
    // COLOR1 maps to the first vertex colour and COLOR2 to the second. If the vertex lacks that
    // colour, the material uniform's name is used even with COLORVERTEX on.
    if (k.colorVertex && source == D3DMCS_COLOR1 && k.color0)
        return "inColor0";
    if (k.colorVertex && source == D3DMCS_COLOR2 && k.color1)
        return "inColor1";
    return material;
}

// fogParameters holds start, end and density in x, y, z. Linear example: start 10, end 110,
// distance 60 gives (110 - 60) / 100 = 0.5. Any other mode yields 1.0, which leaves the colour
// unfogged.
std::string FogFactor(uint8_t mode, const char* distance) {
    switch (mode) {
    case D3DFOG_LINEAR:
        return Format("clamp((fogParameters.y - %s) / (fogParameters.y - fogParameters.x), 0.0, 1.0)",
                      distance);
    case D3DFOG_EXP:
        return Format("clamp(exp(-(%s) * fogParameters.z), 0.0, 1.0)", distance);
    case D3DFOG_EXP2:
        return Format("clamp(exp(-((%s) * fogParameters.z) * ((%s) * fogParameters.z)), 0.0, 1.0)", distance,
                      distance);
    default:
        return "1.0";
    }
}

// An argument of a stage as a vec4 expression.
std::string Argument(uint8_t arg, int stage) {
    // The texture case names the texel variable FragmentSource declares for the same stage.
    // Unknown selectors become white.
    std::string base;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
        base = "diffuse";
        break;
    case D3DTA_CURRENT:
        base = "current";
        break;
    case D3DTA_TEXTURE:
        base = Format("texel%d", stage);
        break;
    case D3DTA_TFACTOR:
        base = "textureFactor";
        break;
    case D3DTA_SPECULAR:
        base = "specular";
        break;
    case D3DTA_TEMP:
        base = "temp";
        break;
    case D3DTA_CONSTANT:
        base = Format("stageConstant[%d]", stage);
        break;
    default:
        base = "vec4(1.0)";
        break;
    }
    // The complement wraps the base before alpha replication. TEXTURE|COMPLEMENT|ALPHAREPLICATE at
    // stage 1 gives "vec4((vec4(1.0) - texel1).a)". The parentheses let Operation append ".rgb" or
    // ".a" to any result.
    if (arg & D3DTA_COMPLEMENT)
        base = "(vec4(1.0) - " + base + ")";
    if (arg & D3DTA_ALPHAREPLICATE)
        base = "vec4(" + base + ".a)";
    return base;
}

// One operation on the colour (".rgb") or the alpha (".a") part.
std::string Operation(uint8_t op, const std::string& a0, const std::string& a1, const std::string& a2,
                      std::string_view part, int stage) {
    std::string p(part);
    // Swizzled arguments. With MODULATE, a1 "texel0", a2 "diffuse" and part ".rgb", the result is
    // "texel0.rgb * diffuse.rgb".
    std::string x0 = a0 + p, x1 = a1 + p, x2 = a2 + p;
    bool rgb = part == ".rgb";
    // blend(f) is x1 * f + x2 * (1 - f). f is always a scalar .a expression, so it works for both
    // parts.
    auto blend = [&](const std::string& f) { return x1 + " * " + f + " + " + x2 + " * (1.0 - " + f + ")"; };
    switch (op) {
    case D3DTOP_SELECTARG1:
        return x1;
    case D3DTOP_SELECTARG2:
        return x2;
    case D3DTOP_MODULATE:
        return x1 + " * " + x2;
    case D3DTOP_MODULATE2X:
        return "2.0 * " + x1 + " * " + x2;
    case D3DTOP_MODULATE4X:
        return "4.0 * " + x1 + " * " + x2;
    case D3DTOP_ADD:
        return x1 + " + " + x2;
    case D3DTOP_ADDSIGNED:
        return x1 + " + " + x2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X:
        return "2.0 * (" + x1 + " + " + x2 + " - 0.5)";
    case D3DTOP_SUBTRACT:
        return x1 + " - " + x2;
    case D3DTOP_ADDSMOOTH:
        return x1 + " + " + x2 + " - " + x1 + " * " + x2;
    case D3DTOP_BLENDDIFFUSEALPHA:
        return blend("diffuse.a");
    case D3DTOP_BLENDTEXTUREALPHA:
        return blend(Format("texel%d.a", stage));
    case D3DTOP_BLENDFACTORALPHA:
        return blend("textureFactor.a");
    case D3DTOP_BLENDCURRENTALPHA:
        return blend("current.a");
    case D3DTOP_BLENDTEXTUREALPHAPM:
        return x1 + " + " + x2 + Format(" * (1.0 - texel%d.a)", stage);
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
        // These four ops combine colours only. On the alpha part they pass argument 1, and on the
        // colour part they read argument 1's alpha through the unswizzled a1.
        return rgb ? x1 + " + " + a1 + ".a * " + x2 : x1;
    case D3DTOP_MODULATECOLOR_ADDALPHA:
        return rgb ? x1 + " * " + x2 + " + " + a1 + ".a" : x1;
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
        return rgb ? "(1.0 - " + a1 + ".a) * " + x2 + " + " + x1 : x1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
        return rgb ? "(vec3(1.0) - " + x1 + ") * " + x2 + " + " + a1 + ".a" : x1;
    case D3DTOP_DOTPRODUCT3: {
        // Arguments are remapped from [0,1] to [-0.5,0.5] and scaled by 4. Two mid-grey (0.5)
        // inputs give 0. The same scalar is the vec3 colour and, via FragmentSource, the alpha.
        std::string d = "4.0 * dot(" + a1 + ".rgb - 0.5, " + a2 + ".rgb - 0.5)";
        return rgb ? "vec3(" + d + ")" : d;
    }
    case D3DTOP_MULTIPLYADD:
        return x0 + " + " + x1 + " * " + x2;
    case D3DTOP_LERP:
        return x0 + " * " + x1 + " + (1.0 - " + x0 + ") * " + x2;
    default: // PREMODULATE and the bump-map operations pass their first argument on
        return x1;
    }
}

} // namespace

// Hashes every byte of the key with an xor-then-multiply step per byte. It matches operator==,
// which memcmps the same bytes, so equal keys hash equal. Every member is uint8_t, so there is no
// padding to vary.
size_t ProgramKeyHash::operator()(const ProgramKey& key) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&key);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof key; ++i)
        h = (h ^ bytes[i]) * 1099511628211ull;
    return size_t(h);
}

// Each range runs from a block's first member to the next block's first member, and the last runs
// to sizeof(Uniforms). The three matrices before screen lie outside every range because they go
// through the transforms[3] uniform instead.
const UniformRange uniformRanges[BlockCount] = {
    {offsetof(Uniforms, screen), offsetof(Uniforms, textureMatrix)},
    {offsetof(Uniforms, textureMatrix), offsetof(Uniforms, lightDiffuse)},
    {offsetof(Uniforms, lightDiffuse), offsetof(Uniforms, textureFactor)},
    {offsetof(Uniforms, textureFactor), offsetof(Uniforms, stageConstant)},
    {offsetof(Uniforms, stageConstant), sizeof(Uniforms)}};

std::string ProgramCache::VertexSource(const ProgramKey& k, bool everyStage) {
    // Coordinates only for the stages that sample, unless a pixel shader reads them all.
    const unsigned coordinates = everyStage ? 0xFFu : SampledStages(k);
    std::string s = "#version 330 core\n";
    // Every block but Stages is declared, even if this key never reads it, so all vertex programs
    // share one block interface.
    s += UniformBlockSource(VertexBlocks);
    // World-view-projection, world-view and normal matrices: the program's own, set for each draw whose
    // world changes. A block rebound for each draw would have the software rasteriser store its fragment
    // state again at every one.
    s += "uniform mat4 transforms[3];\n";
    // Attribute locations are fixed: position 0, normal 1, the two colours 2 and 3, coordinate
    // sets 0-7 at 4-11. The vertex-array setup must use the same numbers.
    s += "layout(location = 0) in vec4 inPosition;\n";
    if (k.normal)
        s += "layout(location = 1) in vec3 inNormal;\n";
    if (k.color0)
        s += "layout(location = 2) in vec4 inColor0;\n";
    if (k.color1)
        s += "layout(location = 3) in vec4 inColor1;\n";
    for (int i = 0; i < 8; ++i)
        if (k.texcoordSize[i])
            s += Format("layout(location = %d) in vec4 inTexcoord%d;\n", 4 + i, i);
    // flat on both colour varyings gives flat shading; the fragment side declares the same
    // qualifier so the interfaces match.
    const char* interp = k.flat ? "flat " : "";
    s += Format("%sout vec4 vDiffuse;\n%sout vec4 vSpecular;\nout float vFog;\n", interp, interp);
    // These outputs follow the same mask the fragment stage uses for its inputs, except with
    // everyStage, where every stage up to stageCount gets one.
    for (int i = 0; i < k.stageCount; ++i)
        if (coordinates & (1u << i))
            s += Format("out vec4 vTexcoord%d;\n", i);
    s += "void main() {\n";
    // Without a normal in the vertex, lighting sees a zero normal: ambient and emissive only.
    s += "    vec3 n = vec3(0.0);\n";
    // Example: width 640 gives screen.x = 2/640; a vertex at x 320 with left 0 lands at ndc 0.
    // Multiplying by w then lets GL's divide restore it while perspective-correct interpolation
    // uses 1 / rhw. rhw 0 falls back to w = 1.
    if (k.pretransformed) {
        // Screen positions with rhw: undo GL's viewport mapping, keep w = 1 / rhw for perspective texturing.
        s += "    float w = inPosition.w != 0.0 ? 1.0 / inPosition.w : 1.0;\n"
             "    vec2 ndc = (inPosition.xy - screen.zw) * screen.xy - 1.0;\n"
             "    gl_Position = vec4(ndc * w, (inPosition.z * pixelOffset.z + pixelOffset.w) * w, w);\n"
             "    vec4 eye = vec4(inPosition.xyz, w);\n";
    } else {
        // Row vectors: the matrices arrive as Direct3D lays them out, which GLSL reads transposed. Clip z
        // runs over [0, w] and y up; the frame buffer is stored top row first, so y is not flipped back.
        s += "    vec4 eye = transforms[1] * inPosition;\n"
             "    vec4 clip = transforms[0] * inPosition;\n"
             "    gl_Position = vec4(clip.x + pixelOffset.x * clip.w, -clip.y + pixelOffset.y * clip.w,\n"
             "                       2.0 * clip.z - clip.w, clip.w);\n";
        // Clip z 0 maps to -w and clip z w maps to w, so Direct3D's [0, w] depth fills GL's [-w,
        // w]. The pixel offset is scaled by w so it stays a fixed shift after the divide.
        if (k.normal) {
            s += "    n = mat3(transforms[2]) * inNormal;\n";
            if (k.normalize)
                s += "    n = normalize(n);\n";
        }
    }
    // Pretransformed vertices are never lit; they take the unlit branch and use their vertex
    // colours as they are.
    if (k.lighting && !k.pretransformed) {
        std::string diffuse = MaterialSource(k, k.diffuseSource, "materialDiffuse");
        std::string ambient = MaterialSource(k, k.ambientSource, "materialAmbient");
        std::string specular = MaterialSource(k, k.specularSource, "materialSpecular");
        std::string emissive = MaterialSource(k, k.emissiveSource, "materialEmissive");
        s += "    vec3 ambientSum = vec3(0.0), diffuseSum = vec3(0.0), specularSum = vec3(0.0);\n";
        s += k.localViewer ? "    vec3 toViewer = normalize(-eye.xyz);\n"
                           : "    vec3 toViewer = vec3(0.0, 0.0, -1.0);\n";
        for (int i = 0; i < k.lightCount; ++i) {
            // Each light gets its own GLSL scope so l, att, d and dist can be redeclared per
            // light. Directional lights keep att = 1.
            s += "    {\n        vec3 l;\n        float att = 1.0;\n";
            if (k.lightType[i] == D3DLIGHT_DIRECTIONAL) {
                s += Format("        l = -lightDirection[%d].xyz;\n", i);
            } else {
                // Outside the range in lightPosition.w attenuation is 0. Inside it is 1 / (c + l*d
                // + q*d*d): (1, 0, 0) gives 1 at any distance, and (0, 1, 0) at distance 4 gives
                // 0.25. A light at the vertex uses a fixed direction instead of dividing by zero.
                s += Format(
                    "        vec3 d = lightPosition[%d].xyz - eye.xyz;\n"
                    "        float dist = length(d);\n"
                    "        l = dist > 0.0 ? d / dist : vec3(0.0, 0.0, 1.0);\n"
                    "        vec3 a = lightAttenuation[%d].xyz;\n"
                    "        att = dist <= lightPosition[%d].w ? 1.0 / (a.x + a.y * dist + a.z * dist * "
                    "dist) : 0.0;\n",
                    i, i, i);
                // Spot cone: above cos(theta/2) full, at or below cos(phi/2) none, falloff power
                // between. Example: x 0.9, y 0.7, rho 0.8, falloff 1 gives 0.5.
                if (k.lightType[i] == D3DLIGHT_SPOT)
                    s += Format(
                        "        float rho = dot(-l, lightDirection[%d].xyz);\n"
                        "        vec2 cone = lightSpot[%d].xy;\n"
                        "        att *= rho > cone.x ? 1.0 : rho <= cone.y ? 0.0 :\n"
                        "               pow((rho - cone.y) / (cone.x - cone.y), lightDirection[%d].w);\n",
                        i, i, i);
            }
            s += Format("        float nl = max(dot(n, l), 0.0);\n"
                        "        ambientSum += att * lightAmbient[%d].rgb;\n"
                        "        diffuseSum += att * nl * lightDiffuse[%d].rgb;\n",
                        i, i);
            // Uses a half vector between the light and viewer directions. Power 0 gives a factor
            // of 1 rather than pow(nh, 0). Lights behind the surface (nl 0) add no specular.
            if (k.specular)
                s += Format("        if (nl > 0.0) {\n"
                            "            float nh = max(dot(n, normalize(l + toViewer)), 0.0);\n"
                            "            float p = materialPower.x > 0.0 ? pow(nh, materialPower.x) : 1.0;\n"
                            "            specularSum += att * p * lightSpecular[%d].rgb;\n"
                            "        }\n",
                            i);
            s += "    }\n";
        }
        // Diffuse alpha comes from the diffuse source, and specular alpha from the specular
        // source. Colour sums are clamped to [0,1] here, before interpolation.
        s += "    vec4 cd = " + diffuse + ";\n";
        s += "    vDiffuse = vec4(clamp(" + emissive + ".rgb + " + ambient +
             ".rgb * (globalAmbient.rgb + ambientSum) + cd.rgb * diffuseSum, 0.0, 1.0), cd.a);\n";
        s += "    vec4 cs = " + specular + ";\n";
        s += "    vSpecular = vec4(clamp(cs.rgb * specularSum, 0.0, 1.0), cs.a);\n";
    } else {
        // Unlit vertices without colours default to white diffuse and black specular, so MODULATE
        // with DIFFUSE leaves a texture unchanged.
        s += k.color0 ? "    vDiffuse = inColor0;\n" : "    vDiffuse = vec4(1.0);\n";
        s += k.color1 ? "    vSpecular = inColor1;\n" : "    vSpecular = vec4(0.0);\n";
    }
    switch (k.fog) {
    case FogVertex:
        // Vertex fog emits a finished factor per vertex; the fragment stage only clamps and blends
        // it. Range fog uses the full eye distance, otherwise eye-space z.
        s += k.fogRange ? "    float fogDistance = length(eye.xyz);\n" : "    float fogDistance = eye.z;\n";
        s += "    vFog = " + FogFactor(k.fogMode, "fogDistance") + ";\n";
        break;
    case FogTable:
        // Table fog interpolates a depth (z or w), and non-linear modes turn it into a factor per
        // pixel in FragmentSource.
        if (k.pretransformed)
            s += k.fogFromZ ? "    vFog = inPosition.z;\n" : "    vFog = w;\n";
        else
            s += k.fogFromZ ? "    vFog = clip.z / clip.w;\n" : "    vFog = clip.w;\n";
        // Linear fog is linear in what is interpolated: the factor is made here, and clamped per pixel.
        if (k.fogMode == D3DFOG_LINEAR)
            s += "    vFog = (fogParameters.y - vFog) / (fogParameters.y - fogParameters.x);\n";
        break;
    case FogSpecularAlpha:
        // Fog from the specular alpha is read only from an unlit vertex's second colour; otherwise
        // the factor is 1, no fog.
        s += k.color1 && !k.lighting ? "    vFog = inColor1.a;\n" : "    vFog = 1.0;\n";
        break;
    default:
        s += "    vFog = 1.0;\n";
    }
    for (int i = 0; i < k.stageCount; ++i) {
        if (!(coordinates & (1u << i)))
            continue;
        const StageKey& st = k.stage[i];
        std::string tc;
        // coordGen stores the TEXCOORDINDEX flags shifted down by 16; shifting back restores the
        // D3DTSS_TCI_* values.
        switch (st.coordGen << 16) {
        case D3DTSS_TCI_CAMERASPACENORMAL:
            tc = "vec4(n, 1.0)";
            break;
        case D3DTSS_TCI_CAMERASPACEPOSITION:
            tc = "vec4(eye.xyz, 1.0)";
            break;
        case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR:
            // Without a local viewer the view direction is fixed along +z instead of toward each
            // vertex.
            tc = k.localViewer ? "vec4(reflect(normalize(eye.xyz), normalize(n)), 1.0)"
                               : "vec4(reflect(vec3(0.0, 0.0, 1.0), normalize(n)), 1.0)";
            break;
        default: {
            // Missing components: the first becomes 1 and the rest 0, so a 2D coordinate takes the
            // translation from the third row of the texture matrix.
            int set = st.coordIndex & 7;
            switch (k.texcoordSize[set]) {
            case 1:
                tc = Format("vec4(inTexcoord%d.x, 1.0, 0.0, 0.0)", set);
                break;
            case 2:
                tc = Format("vec4(inTexcoord%d.xy, 1.0, 0.0)", set);
                break;
            case 3:
                tc = Format("vec4(inTexcoord%d.xyz, 1.0)", set);
                break;
            case 4:
                tc = Format("inTexcoord%d", set);
                break;
            default:
                tc = "vec4(0.0)";
            }
        }
        }
        // The matrix is indexed by stage, not by coordinate set. Pretransformed vertices skip it.
        if (st.transform && !k.pretransformed)
            tc = Format("(textureMatrix[%d] * %s)", i, tc.c_str());
        s += Format("    vTexcoord%d = %s;\n", i, tc.c_str());
    }
    s += "}\n";
    return s;
}

std::string ProgramCache::FragmentSource(const ProgramKey& k) {
    std::string s = "#version 330 core\n";
    // The Stages block is declared only when a stage reads a constant or bump matrix, keeping the
    // common program's fragment constants small.
    s += UniformBlockSource((1u << BlockPixels) | (ReadsStageBlock(k) ? 1u << BlockStages : 0u));
    const char* interp = k.flat ? "flat " : "";
    s += Format("%sin vec4 vDiffuse;\n%sin vec4 vSpecular;\nin float vFog;\n", interp, interp);
    // A stage that does not sample has no sampler and no coordinates.
    const unsigned sampled = SampledStages(k);
    for (int i = 0; i < k.stageCount; ++i) {
        if (!(sampled & (1u << i)))
            continue;
        s += Format("in vec4 vTexcoord%d;\n", i);
        // texture value 2 declares a cube sampler and any other sampled value a 2D one.
        // BindProgramResources points texture<i> at unit i.
        s += Format(k.stage[i].texture == 2 ? "uniform samplerCube texture%d;\n"
                                            : "uniform sampler2D texture%d;\n",
                    i);
    }
    s += "out vec4 fragColor;\n";
    s += "void main() {\n"
         "    vec4 diffuse = vDiffuse;\n"
         "    vec4 specular = vSpecular;\n"
         "    vec4 current = diffuse;\n"
         "    vec4 temp = vec4(0.0);\n";
    for (int i = 0; i < k.stageCount; ++i) {
        const StageKey& st = k.stage[i];
        // A bump-map stage offsets the next stage's coordinates by its texel (du, dv) through its matrix;
        // what it passes on as colour is what came in.
        const bool bumped = i > 0 && k.stage[i - 1].colorOp == D3DTOP_BUMPENVMAP;
        // texel<i> exists only for stages that read their texture; a stage that does but has
        // nothing bound reads white.
        if (UsesTexture(st)) {
            std::string coord = Format("vTexcoord%d", i);
            // Projection divides by the last component the texture matrix produces. With transform
            // 3 the coordinate is divided by its [2] (z).
            if (st.projected && st.transform >= 2)
                coord = Format("(vTexcoord%d / vTexcoord%d[%d])", i, i, st.transform - 1);
            // mat2 fills columns from bumpEnv's 00, 01, 10, 11 entries. A texel du 1, dv 0 offsets
            // by (00, 01), and du 0, dv 1 by (10, 11).
            if (bumped)
                coord = Format("vec4(%s.xy + mat2(bumpEnv[%d]) * texel%d.xy, %s.zw)", coord.c_str(), i - 1,
                               i - 1, coord.c_str());
            if (st.texture == 1)
                s += Format("    vec4 texel%d = texture(texture%d, %s.xy);\n", i, i, coord.c_str());
            else if (st.texture == 2)
                s += Format("    vec4 texel%d = texture(texture%d, %s.xyz);\n", i, i, coord.c_str());
            else
                s += Format("    vec4 texel%d = vec4(1.0);\n", i);
        }
        // A BUMPENVMAP stage writes no register; its texel is read by the next stage only through
        // the offset above.
        if (st.colorOp == D3DTOP_BUMPENVMAP)
            continue;
        std::string c = Operation(st.colorOp, Argument(st.colorArg0, i), Argument(st.colorArg1, i),
                                  Argument(st.colorArg2, i), ".rgb", i);
        std::string a;
        // DOTPRODUCT3 puts its scalar into alpha too, ignoring the stage's alpha op. A disabled
        // alpha op keeps the current alpha.
        if (st.colorOp == D3DTOP_DOTPRODUCT3)
            a = Operation(D3DTOP_DOTPRODUCT3, "", Argument(st.colorArg1, i), Argument(st.colorArg2, i), ".a",
                          i);
        else if (st.alphaOp == D3DTOP_DISABLE)
            a = "current.a";
        else
            a = Operation(st.alphaOp, Argument(st.alphaArg0, i), Argument(st.alphaArg1, i),
                          Argument(st.alphaArg2, i), ".a", i);
        // Each stage's result is clamped to [0,1] before later stages read it, and goes to temp or
        // current as the key selects.
        s += Format("    %s = clamp(vec4(%s, %s), 0.0, 1.0);\n", st.resultTemp ? "temp" : "current",
                    c.c_str(), a.c_str());
    }
    s += "    vec4 color = current;\n";
    // Specular is added after the cascade, so stages that read SPECULAR do not add it a second
    // time.
    if (k.specular)
        s += "    color.rgb = clamp(color.rgb + specular.rgb, 0.0, 1.0);\n";
    // Only non-linear table fog needs a factor here. Linear table and vertex fog already hold one
    // and are just clamped. The factor is 1 for no fog and 0 for full fog colour.
    if (k.fog == FogTable && k.fogMode != D3DFOG_LINEAR)
        s += "    float fogFactor = " + FogFactor(k.fogMode, "vFog") + ";\n";
    else if (k.fog != FogNone)
        s += "    float fogFactor = clamp(vFog, 0.0, 1.0);\n";
    if (k.fog != FogNone)
        s += "    color.rgb = mix(fogColor.rgb, color.rgb, fogFactor);\n";
    if (k.alphaFunc) {
        // Indexed by the D3DCMP value, so NEVER and ALWAYS are handled separately. Alpha is
        // rounded to 0-255 to compare with the 0-255 reference: alpha 0.5 becomes floor(128.0) =
        // 128, so GREATER with reference 128 discards it.
        static const char* const compare[] = {"", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
        if (k.alphaFunc == D3DCMP_NEVER)
            s += "    discard;\n";
        else if (k.alphaFunc != D3DCMP_ALWAYS)
            s += Format("    if (!(floor(color.a * 255.0 + 0.5) %s alphaRef.x)) discard;\n",
                        compare[k.alphaFunc]);
    }
    s += "    fragColor = color;\n}\n";
    return s;
}

namespace {

// On failure the log and the full source go to stderr, the shader is deleted and 0 is returned.
GLuint Compile(GLenum type, const char* text) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "d3d9: shader does not compile: %s\n%s\n", log, text);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

GLuint LinkProgram(const char* vertexSource, const char* fragmentSource) {
    // CORVANE_D3D9_SHADERS set (to anything) prints each program's two stages to stderr as it is linked,
    // to read what the rasteriser compiles.
    static const bool dump = std::getenv("CORVANE_D3D9_SHADERS") != nullptr;
    if (dump)
        std::fprintf(stderr, "d3d9: program\n--- vertex\n%s--- fragment\n%s---\n", vertexSource,
                     fragmentSource);
    GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource);
    GLuint fs = Compile(GL_FRAGMENT_SHADER, fragmentSource);
    GLuint program = 0;
    // If one stage compiled and the other did not, no program is made and the compiled shader is
    // still deleted below.
    if (vs && fs) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[2048];
            glGetProgramInfoLog(program, sizeof log, nullptr, log);
            std::fprintf(stderr, "d3d9: program does not link: %s\n", log);
            glDeleteProgram(program);
            program = 0;
        }
    }
    // Deleting after linking is allowed: GL keeps attached shaders until the program itself is
    // deleted.
    if (vs)
        glDeleteShader(vs);
    if (fs)
        glDeleteShader(fs);
    return program;
}

void SetSamplerUnits(GLuint program, std::initializer_list<std::pair<const char*, GLint>> units) {
    // GL 3.3 sets uniforms only on the program in use: borrow it and give the caller's back.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program);
    for (const auto& [name, unit] : units) {
        // Names the program lacks, such as samplers of stages that do not sample, give -1 and are
        // skipped.
        GLint location = glGetUniformLocation(program, name);
        if (location >= 0)
            glUniform1i(location, unit);
    }
    glUseProgram(GLuint(previous));
}

// A key GL refused is stored with 0, so it is not rebuilt on every later draw. Get returns that 0
// and BindProgramResources ignores it.
GLuint ProgramCache::Get(const ProgramKey& key) {
    auto found = programs_.find(key);
    if (found != programs_.end())
        return found->second;
    // The temporary source strings live until the end of this statement, so their c_str pointers
    // stay valid through LinkProgram.
    GLuint program = LinkProgram(VertexSource(key).c_str(), FragmentSource(key).c_str());
    BindProgramResources(program);
    programs_.emplace(key, program);
    return program;
}

void BindProgramResources(GLuint program) {
    if (!program)
        return;
    // The binding point is the UniformBlock number, so each block's buffer range is bound at that
    // index. Blocks the program does not declare return GL_INVALID_INDEX and are skipped.
    for (unsigned b = 0; b < BlockCount; ++b) {
        GLuint block = glGetUniformBlockIndex(program, blockNames[b]);
        if (block != GL_INVALID_INDEX)
            glUniformBlockBinding(program, block, b);
    }
    SetSamplerUnits(program, {{"texture0", 0},
                              {"texture1", 1},
                              {"texture2", 2},
                              {"texture3", 3},
                              {"texture4", 4},
                              {"texture5", 5},
                              {"texture6", 6},
                              {"texture7", 7}});
}

std::string UniformBlockSource(unsigned blocks) {
    std::string s;
    // Blocks are emitted in enum order whatever order the mask bits were set in.
    for (unsigned b = 0; b < BlockCount; ++b)
        if (blocks & (1u << b))
            s += blockSources[b];
    return s;
}

// Exposes the same fog expression used inside the fixed-function programs for other shader
// generators.
std::string FogFactorSource(uint8_t mode, const char* distance) {
    return FogFactor(mode, distance);
}

// Deletes every program held, skipping the 0s stored for refused keys. GL calls here and in the
// destructor need the owning context current.
void ProgramCache::Clear() {
    for (auto& [key, program] : programs_)
        if (program)
            glDeleteProgram(program);
    programs_.clear();
}

ProgramCache::~ProgramCache() {
    Clear();
}

} // namespace D3D9
