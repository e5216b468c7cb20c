// Geometry: creation flags, morph targets, the geometry chunk's layout, and streams that must be refused.
#include "WorldFixture.h"

#include <array>
#include <cmath>
#include <cstring>

namespace {

// Writes the geometry through RpGeometryStreamWrite into a byte buffer, optionally hands those
// bytes to the caller for layout checks, and reads them back from memory as a rwID_GEOMETRY chunk.
// The result is a new geometry that the caller must destroy, and null means the write or the read
// failed.
RpGeometry* WriteAndRead(const RpGeometry* geometry, Bytes* written = nullptr) {
    const Bytes bytes =
        WriteBytes([geometry](RwStream* s) { return RpGeometryStreamWrite(geometry, s) != nullptr; });
    if (written)
        *written = bytes;
    return ReadBytes<RpGeometry>(bytes, rwID_GEOMETRY, RpGeometryStreamRead);
}

TEST_F(WorldTest, CreationFlagsGiveTextureSetsAndStoredFlags) {
    // One row per flag combination: the flags given to RpGeometryCreate, the number of texture
    // coordinate sets expected, and the flags the geometry keeps.
    struct Case {
        RwUInt32 given;
        RwInt32 sets;
        RwUInt32 stored;
    };
    // TEXTURED with TEXTURED2 gives two sets and keeps only TEXTURED2. An explicit TEXCOORDSETS(1)
    // wins over TEXTURED2, giving one set stored as TEXTURED. TEXCOORDSETS(8) gives eight sets
    // stored as TEXTURED2. In the last row 0x80000000 and rpGEOMETRYNATIVE are dropped, while the
    // other bits of 0x0F000000 and the prelit, normals and light flags are kept.
    const Case cases[] = {
        {0, 0, 0},
        {rpGEOMETRYTEXTURED, 1, rpGEOMETRYTEXTURED},
        {rpGEOMETRYTEXTURED2, 2, rpGEOMETRYTEXTURED2},
        {rpGEOMETRYTEXTURED | rpGEOMETRYTEXTURED2, 2, rpGEOMETRYTEXTURED2},
        {rpGEOMETRYTEXCOORDSETS(1) | rpGEOMETRYTEXTURED2, 1, rpGEOMETRYTEXTURED},
        {rpGEOMETRYTEXCOORDSETS(8), 8, rpGEOMETRYTEXTURED2},
        {rpGEOMETRYPRELIT | rpGEOMETRYNORMALS | rpGEOMETRYLIGHT | (0x0F000000 & ~rpGEOMETRYNATIVE) |
             0x80000000,
         0, rpGEOMETRYPRELIT | rpGEOMETRYNORMALS | rpGEOMETRYLIGHT | (0x0F000000 & ~rpGEOMETRYNATIVE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        RpGeometry* geometry = RpGeometryCreate(4, 2, c.given);
        ASSERT_NE(geometry, nullptr);
        EXPECT_EQ(RpGeometryGetNumTexCoordSets(geometry), c.sets);
        EXPECT_EQ(RpGeometryGetFlags(geometry), c.stored);
        // Sets are numbered from 1 here. With c.sets of 2, sets 1 and 2 have arrays and every set
        // from 3 up to rwMAXTEXTURECOORDS returns null.
        for (RwInt32 set = 1; set <= rwMAXTEXTURECOORDS; ++set)
            EXPECT_EQ(RpGeometryGetVertexTexCoords(geometry, set) != nullptr, set <= c.sets);
        // The second of the two new triangles still carries 0xFFFF, the index for no material,
        // because nothing has assigned one.
        EXPECT_EQ(geometry->triangles[1].matIndex, 0xFFFF);
        EXPECT_EQ(geometry->refCount, 1);
        EXPECT_EQ(geometry->numMorphTargets, 1);
        // What is written reads back the same.
        RpGeometry* copy = WriteAndRead(geometry);
        // When the read fails, the pending error code is printed in hex.
        ASSERT_NE(copy, nullptr) << std::hex << TakeError();
        EXPECT_EQ(RpGeometryGetNumTexCoordSets(copy), c.sets);
        EXPECT_EQ(RpGeometryGetFlags(copy), c.stored);
        RpGeometryDestroy(copy);
        RpGeometryDestroy(geometry);
    }
    // Eight sets are accepted above; nine are refused, and creation returns null.
    EXPECT_EQ(RpGeometryCreate(4, 2, rpGEOMETRYTEXCOORDSETS(9)), nullptr);
}

TEST_F(WorldTest, VertexCountLimit) {
    // 65535 vertices is accepted. One more is refused, and so are negative vertex or triangle
    // counts.
    RpGeometry* largest = RpGeometryCreate(65535, 0, 0);
    EXPECT_NE(largest, nullptr);
    RpGeometryDestroy(largest);
    EXPECT_EQ(RpGeometryCreate(65536, 0, 0), nullptr);
    // The refusal of 65536 leaves error code 6 to be taken.
    EXPECT_EQ(TakeError(), 6);
    EXPECT_EQ(RpGeometryCreate(-1, 0, 0), nullptr);
    EXPECT_EQ(RpGeometryCreate(3, -1, 0), nullptr);
}

TEST_F(WorldTest, TrianglesAreStoredAsVertex1Vertex0MaterialVertex2) {
    RpGeometry* geometry = RpGeometryCreate(3, 1, 0);
    // Four materials are appended so that index 3 exists, which keeps the material word apart from
    // the vertex indices 0, 1 and 2 in the stored words.
    RpMaterial* materials[4];
    for (RpMaterial*& m : materials) {
        m = RpMaterialCreate();
        RpMaterialListAppendMaterial(&geometry->matList, m);
        RpMaterialDestroy(m);
    }
    RpTriangle* t = RpGeometryGetTriangles(geometry);
    RpGeometryTriangleSetVertexIndices(geometry, t, 0, 1, 2);
    RpGeometryTriangleSetMaterial(geometry, t, materials[3]);
    // matIndex is the material's position in the geometry's list, looked up from the pointer.
    EXPECT_EQ(t->matIndex, 3);
    Bytes bytes;
    RpGeometry* copy = WriteAndRead(geometry, &bytes);
    ASSERT_NE(copy, nullptr);
    // Behind the geometry and struct headers and the 16 bytes of counts.
    const RwUInt16* words = reinterpret_cast<const RwUInt16*>(&bytes[24 + 16]);
    // For vertices 0, 1, 2 and material 3, the stream holds 1, 0, 3, 2: the second vertex, the
    // first, the material, then the third. The read puts them back in vertIndex order.
    EXPECT_EQ((std::vector<RwUInt16>(words, words + 4)), (std::vector<RwUInt16>{1, 0, 3, 2}));
    EXPECT_EQ(copy->triangles[0].vertIndex[0], 0);
    EXPECT_EQ(copy->triangles[0].vertIndex[1], 1);
    EXPECT_EQ(copy->triangles[0].vertIndex[2], 2);
    EXPECT_EQ(copy->triangles[0].matIndex, 3);
    RpGeometryDestroy(copy);
    RpGeometryDestroy(geometry);
}

TEST_F(WorldTest, MorphTargetsKeepTheirDataWhenMoreAreAddedAndRoundTrip) {
    // Two vertices with normals, so each target holds two positions and two normals.
    RpGeometry* geometry = RpGeometryCreate(2, 0, rpGEOMETRYNORMALS);
    RpMorphTarget* first = RpGeometryGetMorphTarget(geometry, 0);
    first->verts[0] = {1, 2, 3};
    first->verts[1] = {4, 5, 6};
    first->normals[1] = {0, 1, 0};
    // Adding two targets to the one made at creation gives three. The call returns 1 on success.
    EXPECT_EQ(RpGeometryAddMorphTargets(geometry, 2), 1);
    EXPECT_EQ(geometry->numMorphTargets, 3);
    // The first target is fetched again after the add, so the checks read what the geometry holds
    // now rather than the pointer taken earlier.
    first = RpGeometryGetMorphTarget(geometry, 0);
    EXPECT_EQ(first->verts[1].z, 6.0f);
    EXPECT_EQ(first->normals[1].y, 1.0f);
    RpMorphTarget* third = RpGeometryGetMorphTarget(geometry, 2);
    EXPECT_EQ(third->parentGeom, geometry);
    // A newly added target points back to its geometry and starts with a zero bounding sphere.
    EXPECT_EQ(third->boundingSphere.radius, 0.0f);
    third->verts[1] = {7, 8, 9};
    third->normals[0] = {1, 0, 0};
    RwSphere sphere;
    RpMorphTargetCalculateBoundingSphere(first, &sphere);
    // The positions are (1,2,3) and (4,5,6), and the centre is their midpoint, so x is 2.5.
    EXPECT_FLOAT_EQ(sphere.center.x, 2.5f);
    // Half the box diagonal (1.5 on each axis), times 1.001.
    EXPECT_FLOAT_EQ(sphere.radius, std::sqrt(3 * 1.5f * 1.5f) * 1.001f);

    Bytes bytes;
    RpGeometry* copy = WriteAndRead(geometry, &bytes);
    ASSERT_NE(copy, nullptr) << std::hex << TakeError();
    // 24 bytes of each target's vertex data: all positions, then all normals.
    // Geometry and struct headers, counts, three targets, the empty material list, an empty extension.
    EXPECT_EQ(bytes.size(), 12u + 12 + 16 + 3 * (24 + 2 * 24) + 28 + 12);
    // Values set on the third target after the add survive the round trip, and so do the first
    // target's values from before the add.
    EXPECT_EQ(copy->morphTarget[2].verts[1].y, 8.0f);
    EXPECT_EQ(copy->morphTarget[2].normals[0].x, 1.0f);
    EXPECT_EQ(copy->morphTarget[0].verts[0].x, 1.0f);
    RpGeometryDestroy(copy);
    RpGeometryDestroy(geometry);
}

// Every array read from memory lands whole in its own place, whichever of them the geometry has.
TEST_F(WorldTest, EveryArrayOfEveryKindReadsBackFromMemory) {
    // Each row picks which optional arrays exist (prelit colours, one to three texture sets,
    // normals) and how many morph targets there are.
    const struct {
        RwUInt32 flags;
        RwInt32 targets;
    } cases[] = {
        {rpGEOMETRYPRELIT, 1},
        {rpGEOMETRYTEXTURED, 1},
        {rpGEOMETRYPRELIT | rpGEOMETRYTEXTURED2, 1},
        {rpGEOMETRYNORMALS | rpGEOMETRYTEXTURED, 1},
        {rpGEOMETRYPRELIT | rpGEOMETRYNORMALS | rpGEOMETRYTEXCOORDSETS(3), 3},
    };
    constexpr RwInt32 vertices = 37;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        RpGeometry* geometry = RpGeometryCreate(vertices, 0, c.flags);
        ASSERT_NE(geometry, nullptr);
        // Creation gives one target, and the rest are added, so the last row has three targets,
        // each with its own positions and normals.
        if (c.targets > 1) {
            ASSERT_EQ(RpGeometryAddMorphTargets(geometry, c.targets - 1), 1);
        }
        // Every float written comes from a running counter, so each is a new value. A position,
        // normal or texture coordinate read into the wrong array or slot then differs from the
        // original, and memcmp catches it. Inside a braced initializer the value++ calls run left
        // to right, so the order is fixed.
        RwReal value = 1;
        for (RwInt32 v = 0; v < vertices; ++v) {
            if (geometry->preLitLum)
                geometry->preLitLum[v] = {RwUInt8(v), RwUInt8(2 * v), RwUInt8(3 * v), RwUInt8(255 - v)};
            for (RwInt32 s = 0; s < geometry->numTexCoordSets; ++s)
                geometry->texCoords[s][v] = {value++, value++};
            for (RwInt32 t = 0; t < c.targets; ++t) {
                geometry->morphTarget[t].verts[v] = {value++, value++, value++};
                // A target has normals only when the flags ask for them, so the pointer decides
                // which rows fill them.
                if (geometry->morphTarget[t].normals)
                    geometry->morphTarget[t].normals[v] = {value++, value++, value++};
            }
        }
        RpGeometry* copy = WriteAndRead(geometry);
        ASSERT_NE(copy, nullptr) << std::hex << TakeError();
        ASSERT_EQ(copy->numTexCoordSets, geometry->numTexCoordSets);
        ASSERT_EQ(copy->numMorphTargets, c.targets);
        // The copy must have the same optional arrays as the source, not only the same contents
        // where both have them.
        ASSERT_EQ(copy->preLitLum != nullptr, geometry->preLitLum != nullptr);
        if (geometry->preLitLum) {
            EXPECT_EQ(std::memcmp(copy->preLitLum, geometry->preLitLum, vertices * sizeof(RwRGBA)), 0);
        }
        for (RwInt32 s = 0; s < geometry->numTexCoordSets; ++s) {
            EXPECT_EQ(std::memcmp(copy->texCoords[s], geometry->texCoords[s], vertices * sizeof(RwTexCoords)),
                      0)
                << "set " << s;
        }
        for (RwInt32 t = 0; t < c.targets; ++t) {
            const RpMorphTarget &a = geometry->morphTarget[t], &b = copy->morphTarget[t];
            EXPECT_EQ(std::memcmp(b.verts, a.verts, vertices * sizeof(RwV3d)), 0) << "target " << t;
            ASSERT_EQ(b.normals != nullptr, a.normals != nullptr);
            if (a.normals) {
                EXPECT_EQ(std::memcmp(b.normals, a.normals, vertices * sizeof(RwV3d)), 0) << "target " << t;
            }
        }
        RpGeometryDestroy(copy);
        RpGeometryDestroy(geometry);
    }
}

// BuildMeshes runs before the flag change, so the header that gets written is a triangle list.
TEST_F(WorldTest, MeshHeaderFromTheStreamIsNotRebuilt) {
    RpGeometry* geometry = RpGeometryCreate(4, 2, 0);
    RpTriangle* t = RpGeometryGetTriangles(geometry);
    RpGeometryTriangleSetVertexIndices(geometry, &t[0], 0, 1, 2);
    RpGeometryTriangleSetVertexIndices(geometry, &t[1], 2, 1, 3);
    RpGeometryBuildMeshes(geometry);       // a list
    geometry->flags |= rpGEOMETRYTRISTRIP; // a rebuild would make a strip
    // The copy keeps the header it read instead of building one from its flags. It therefore stays
    // a list of 6 indices despite the strip flag.
    RpGeometry* copy = WriteAndRead(geometry);
    ASSERT_NE(copy, nullptr) << std::hex << TakeError();
    EXPECT_EQ(copy->mesh->flags, RwUInt32(rpMESHHEADERTRILIST));
    EXPECT_EQ(copy->mesh->totalIndicesInMesh, 6u);
    // No materials were set, so the single mesh has a null material.
    EXPECT_EQ(RpMeshHeaderGetMeshes(copy->mesh)[0].material, nullptr);
    RpGeometryDestroy(copy);
    // Locking the triangles drops the header; unlocking builds it again, now as a strip.
    RpGeometryLock(geometry, rpGEOMETRYLOCKPOLYGONS);
    EXPECT_EQ(geometry->mesh, nullptr);
    RpGeometryUnlock(geometry);
    EXPECT_EQ(geometry->mesh->flags, RwUInt32(rpMESHHEADERTRISTRIP));
    RpGeometryDestroy(geometry);
}

// The parts of a geometry chunk, changed one at a time by the cases below.
struct GeometryParts {
    // Version written into the struct header. It decides which layout the reader expects, as the
    // surface case below shows.
    RwUInt32 version = rwLIBRARYCURRENTVERSION;
    // The defaults make a geometry that reads: positions only, one triangle, three vertices, one
    // target, no normals, an empty material list and an empty extension.
    RwUInt32 flags = rpGEOMETRYPOSITIONS;
    RwInt32 triangles = 1, vertices = 3, morphTargets = 1;
    RwInt32 declaredMorphTargets = -1; // the count in the header when it differs from the targets written
    RwInt32 normalsPresent = 0;
    // The stored order is vertex1, vertex0, material, vertex2, so these words are the triangle 0,
    // 1, 2 with 0xFFFF for no material.
    std::vector<RwUInt16> triangleWords = {1, 0, 0xFFFF, 2};
    // A material list whose struct holds a count of zero.
    Bytes materials = Wrap(rwID_MATLIST, StructChunk(ByteWriter().I32(0)));
    Bytes extension = EmptyExtension();
    // When set, three surface floats follow the counts, the layout used only with version 0x34000
    // below.
    bool surface = false;

    Bytes Build() const {
        ByteWriter s;
        // The header count is the number of targets written, unless declaredMorphTargets is set to
        // something non-negative.
        s.U32(flags).I32(triangles).I32(vertices).I32(declaredMorphTargets < 0 ? morphTargets
                                                                               : declaredMorphTargets);
        if (surface)
            s.F32(0.2f).F32(0.3f).F32(0.4f);
        for (RwUInt16 w : triangleWords)
            s.U16(w);
        for (RwInt32 m = 0; m < morphTargets; ++m) {
            // Each target starts with a bounding sphere centred at the origin with radius 1, a
            // positions word of 1, then the normals word.
            s.F32(0).F32(0).F32(0).F32(1).I32(1).I32(normalsPresent);
            // Floats 0, 1, 2, ... fill the positions and then any announced normals. With three
            // floats per vertex, vertex 2's x is 6.
            for (RwInt32 v = 0; v < 3 * vertices * (normalsPresent ? 2 : 1); ++v)
                s.F32(RwReal(v));
        }
        ByteWriter g;
        // The struct, the material list and the extension sit in that order inside the geometry
        // chunk. Clearing materials or extension drops that part from the chunk.
        g.Append(StructChunk(s, version)).Append(materials).Append(extension);
        return Wrap(rwID_GEOMETRY, g.bytes);
    }
};

// Builds an extension holding one mesh chunk. It writes a first word of 0, the mesh count and the
// total index count, then for each mesh its index count, its material index (-1 for none) and its
// indices as 32-bit words. total is passed separately so that it can disagree with the indices
// given.
Bytes MeshExtension(RwUInt32 total, std::vector<std::pair<std::vector<RwInt32>, RwInt32>> meshes) {
    ByteWriter m;
    m.U32(0).U32(RwUInt32(meshes.size())).U32(total);
    for (const auto& [indices, material] : meshes) {
        m.U32(RwUInt32(indices.size())).I32(material);
        for (RwInt32 i : indices)
            m.I32(i);
    }
    return Wrap(rwID_EXTENSION, Wrap(rwID_BINMESHPLUGIN, m.bytes));
}

// Reads a geometry from bytes in memory; null means the stream was refused.
RpGeometry* ReadGeometry(const Bytes& bytes) {
    return ReadBytes<RpGeometry>(bytes, rwID_GEOMETRY, RpGeometryStreamRead);
}

TEST_F(WorldTest, GeometryStreamsThatWouldLeadOutsideTheirArraysAreRefused) {
    struct Case {
        const char* name;
        // Each case alters one part of the otherwise valid default geometry.
        std::function<void(GeometryParts&)> change;
    };
    const Case cases[] = {
        {"vertex index beyond the vertices",
         [](GeometryParts& p) {
             p.triangleWords = {1, 0, 0xFFFF, 3};
         }},
        {"material index beyond the list",
         [](GeometryParts& p) {
             p.triangleWords = {1, 0, 0, 2};
         }},
        {"triangles without vertices", [](GeometryParts& p) { p.vertices = 0; }},
        {"more triangles than the struct holds", [](GeometryParts& p) { p.triangles = 0x10000000; }},
        {"normals announced without the normals flag", [](GeometryParts& p) { p.normalsPresent = 1; }},
        {"no morph target", [](GeometryParts& p) { p.morphTargets = 0; }},
        {"more texture sets than the engine keeps",
         [](GeometryParts& p) { p.flags |= rpGEOMETRYTEXCOORDSETS(9); }},
        {"mesh indices beyond their total",
         [](GeometryParts& p) {
             // A total of 2 while the mesh lists 3 indices.
             p.extension = MeshExtension(2, {{{0, 1, 2}, -1}});
         }},
        {"mesh index beyond the vertices",
         [](GeometryParts& p) {
             p.extension = MeshExtension(3, {{{0, 1, 3}, -1}});
         }},
        {"mesh material beyond the list",
         [](GeometryParts& p) {
             p.extension = MeshExtension(3, {{{0, 1, 2}, 0}});
         }},
        {"mesh counts short of their total",
         [](GeometryParts& p) {
             // A total of 6 while only 3 indices follow.
             p.extension = MeshExtension(6, {{{0, 1, 2}, -1}});
         }},
        {"material list missing", [](GeometryParts& p) { p.materials.clear(); }},
        {"morph targets without room for their positions",
         [](GeometryParts& p) { p.declaredMorphTargets = 0x100000; }},
    };
    // The unchanged parts are read first, so each refusal below is known to come from its one
    // change.
    RpGeometry* unchanged = ReadGeometry(GeometryParts().Build());
    ASSERT_NE(unchanged, nullptr) << "the unchanged parts must read";
    RpGeometryDestroy(unchanged);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeometryParts parts;
        c.change(parts);
        // Live allocations are counted before and after the read. Equal counts mean a refused read
        // frees whatever it allocated.
        const size_t live = AllocationCounter::live.size();
        EXPECT_EQ(ReadGeometry(parts.Build()), nullptr);
        // A refused read must also leave an error to be taken, not only return null.
        EXPECT_NE(TakeError(), RwInt32(E_RW_NOERROR));
        EXPECT_EQ(AllocationCounter::live.size(), live);
    }
}

// Triangles are taken several at a time (eight, four, and from memory the last four over some already
// done; in place two, then one): for runs of every length up to a few blocks, from memory and through a
// stream of callbacks, each is read into its own order and a word out of range is found in every place.
TEST_F(WorldTest, EveryWordOfARunOfTrianglesIsChecked) {
    // Counts below, at and past blocks of four and eight, plus runs of several blocks with a
    // remainder.
    for (RwInt32 count : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 17, 23}) {
        GeometryParts parts;
        parts.triangles = count;
        parts.triangleWords.clear();
        std::vector<std::array<RwUInt16, 4>> expected;
        for (RwInt32 t = 0; t < count; ++t) {
            // Vertices rotate with t, so neighbouring triangles hold different orders, and a
            // triangle put in the wrong slot or with its words mixed would fail. For example, t =
            // 4 gives v0 1, v1 2, v2 0, written as 2, 1, 0xFFFF, 0.
            const RwUInt16 v0 = RwUInt16(t % 3), v1 = RwUInt16((t + 1) % 3), v2 = RwUInt16((t + 2) % 3),
                           material = 0xFFFF;
            parts.triangleWords.insert(parts.triangleWords.end(), {v1, v0, material, v2});
            // expected holds the in-memory order: vertIndex 0, 1, 2, then matIndex.
            expected.push_back({v0, v1, v2, material});
        }
        // Both readers run: the whole buffer from memory, and a stream fed through callbacks.
        for (bool memory : {true, false}) {
            SCOPED_TRACE(testing::Message() << count << (memory ? " from memory" : " through callbacks"));
            auto read = [memory](const Bytes& bytes) {
                return memory
                           ? ReadGeometry(bytes)
                           : ReadBytesFromCallbacks<RpGeometry>(bytes, rwID_GEOMETRY, RpGeometryStreamRead);
            };
            RpGeometry* geometry = read(parts.Build());
            ASSERT_NE(geometry, nullptr);
            for (size_t t = 0; t < expected.size(); ++t) {
                const RpTriangle& triangle = geometry->triangles[t];
                EXPECT_EQ((std::array{triangle.vertIndex[0], triangle.vertIndex[1], triangle.vertIndex[2],
                                      triangle.matIndex}),
                          expected[t]);
            }
            RpGeometryDestroy(geometry);
            // 3 is beyond the 3 vertices, and beyond the empty material list.
            for (size_t word = 0; word < parts.triangleWords.size(); ++word) {
                // Each word of each triangle is changed alone, on a copy, so parts stays valid for
                // the next word.
                SCOPED_TRACE(word);
                GeometryParts bad = parts;
                bad.triangleWords[word] = 3;
                EXPECT_EQ(read(bad.Build()), nullptr);
                // The refusal must carry E_RW_READ specifically.
                EXPECT_EQ(TakeError(), RwInt32(E_RW_READ));
            }
        }
    }
}

TEST_F(WorldTest, AValidMeshExtensionIsTakenAsRead) {
    GeometryParts parts;
    // The indices 2, 1, 0 differ from the default triangle's 0, 1, 2. Matching them shows the mesh
    // came from the stream and not from the triangles.
    parts.extension = MeshExtension(3, {{{2, 1, 0}, -1}});
    RpGeometry* geometry = ReadGeometry(parts.Build());
    ASSERT_NE(geometry, nullptr) << std::hex << TakeError();
    const RpMesh& mesh = RpMeshHeaderGetMeshes(geometry->mesh)[0];
    EXPECT_EQ((std::vector<RxVertexIndex>(mesh.indices, mesh.indices + mesh.numIndices)),
              (std::vector<RxVertexIndex>{2, 1, 0}));
    RpGeometryDestroy(geometry);
}

// A geometry read from memory holds its material array and its meshes in its own allocation. They stay
// its own whatever comes after: meshes rebuilt, a second mesh chunk, more materials than were read (the
// sanitizer build checks what is freed).
TEST_F(WorldTest, MaterialsAndMeshesReadFromMemoryOutliveLaterChanges) {
    RpGeometry* source = RpGeometryCreate(4, 2, 0);
    RpMaterial* materials[2] = {RpMaterialCreate(), RpMaterialCreate()};
    RpTriangle* t = RpGeometryGetTriangles(source);
    RpGeometryTriangleSetVertexIndices(source, &t[0], 0, 1, 2);
    RpGeometryTriangleSetVertexIndices(source, &t[1], 2, 1, 3);
    RpGeometryTriangleSetMaterial(source, &t[0], materials[0]);
    RpGeometryTriangleSetMaterial(source, &t[1], materials[1]);
    for (RpMaterial* m : materials)
        RpMaterialDestroy(m);
    // Meshes are built here so that the written stream carries a mesh chunk with one mesh per
    // material.
    RpGeometryBuildMeshes(source);
    Bytes bytes;
    // The written bytes are kept for the reads below; the copy read here is destroyed at once.
    RpGeometryDestroy(WriteAndRead(source, &bytes));
    RpGeometryDestroy(source);
    ByteWriter first, second;
    // Two mesh chunks, each with one mesh of three indices and no material: 2, 1, 0 in the first
    // and 0, 1, 2 in the second.
    first.U32(0).U32(1).U32(3).U32(3).I32(-1).I32(2).I32(1).I32(0);
    second.U32(0).U32(1).U32(3).U32(3).I32(-1).I32(0).I32(1).I32(2);
    GeometryParts twoMeshChunks;
    twoMeshChunks.extension = Wrap(rwID_EXTENSION, ByteWriter()
                                                       .Append(Wrap(rwID_BINMESHPLUGIN, first.bytes))
                                                       .Append(Wrap(rwID_BINMESHPLUGIN, second.bytes))
                                                       .bytes);
    // Destroy only frees the geometry, Rebuild drops and rebuilds the meshes, GrowMaterials
    // appends 30 materials, and SecondMeshChunk reads the stream with two mesh chunks.
    enum Then { Destroy, Rebuild, GrowMaterials, SecondMeshChunk };
    for (Then then : {Destroy, Rebuild, GrowMaterials, SecondMeshChunk}) {
        SCOPED_TRACE(then);
        RpGeometry* geometry = ReadGeometry(then == SecondMeshChunk ? twoMeshChunks.Build() : bytes);
        ASSERT_NE(geometry, nullptr) << std::hex << TakeError();
        if (then == SecondMeshChunk) {
            // A first index of 0 means the second chunk's header is the one the geometry keeps.
            EXPECT_EQ(RpMeshHeaderGetMeshes(geometry->mesh)[0].indices[0], 0);
            RpGeometryDestroy(geometry);
            continue;
        }
        ASSERT_EQ(RpGeometryGetNumMaterials(geometry), 2);
        ASSERT_EQ(geometry->mesh->numMeshes, 2);
        // Pointers to the materials as read, checked again after each change.
        const RpMaterial* read[2] = {geometry->matList.materials[0], geometry->matList.materials[1]};
        if (then == Rebuild) {
            RpGeometryLock(geometry, rpGEOMETRYLOCKPOLYGONS);
            EXPECT_EQ(geometry->mesh, nullptr);
            RpGeometryUnlock(geometry);
            ASSERT_NE(geometry->mesh, nullptr);
            // The rebuilt header covers both triangles: 2 × 3 = 6 indices.
            EXPECT_EQ(geometry->mesh->totalIndicesInMesh, 6u);
        }
        if (then == GrowMaterials) {
            for (int i = 0; i < 30; ++i) {
                RpMaterial* material = RpMaterialCreate();
                // Each append returns the new material's index. The first is 2 because two were
                // read, the last is 31, and 32 remain in all.
                EXPECT_EQ(RpMaterialListAppendMaterial(&geometry->matList, material), 2 + i);
                RpMaterialDestroy(material);
            }
            EXPECT_EQ(RpGeometryGetNumMaterials(geometry), 32);
        }
        // The materials read at positions 0 and 1 stay in place even after the list grows, and the
        // meshes still point to them.
        EXPECT_EQ(geometry->matList.materials[0], read[0]);
        EXPECT_EQ(geometry->matList.materials[1], read[1]);
        for (int m = 0; m < 2; ++m)
            EXPECT_EQ(RpMeshHeaderGetMeshes(geometry->mesh)[m].material, read[m]);
        RpGeometryDestroy(geometry);
    }
}

// Room for what follows a geometry is weighed against the bytes there are, as the readers weigh their
// counts: a damaged length or count behind the struct allocates nothing huge, and the read is refused.
TEST_F(WorldTest, DamagedChunksBehindTheStructAskForNoHugeRoom) {
    ByteWriter meshHead, listHead;
    // A mesh chunk claiming a length of 0xFFFFFFF0 and one mesh with a total of 0x3FFFFFF0
    // indices, with no data behind it.
    meshHead.Chunk(rwID_BINMESHPLUGIN, 0xFFFFFFF0u, rwLIBRARYCURRENTVERSION).U32(0).U32(1).U32(0x3FFFFFF0u);
    // A material list struct claiming a length of 0xFFFFFFF0 and 0xFFFF materials, again with
    // nothing after it.
    listHead.Chunk(rwID_STRUCT, 0xFFFFFFF0u, rwLIBRARYCURRENTVERSION).I32(0xFFFF);
    GeometryParts longMesh, longList;
    longMesh.extension = Wrap(rwID_EXTENSION, meshHead.bytes);
    longList.materials = Wrap(rwID_MATLIST, listHead.bytes);
    for (const GeometryParts* parts : {&longMesh, &longList}) {
        // largest is reset before each read, so the bound below applies to that read alone.
        AllocationCounter::largest = 0;
        EXPECT_EQ(ReadGeometry(parts->Build()), nullptr);
        EXPECT_EQ(TakeError(), E_RW_READ);
        // No single allocation may reach 0x10000 bytes, far below what either claimed count would
        // need.
        EXPECT_LT(AllocationCounter::largest, 0x10000u);
    }
}

// Mesh indices are narrowed several at a time (thirty-two, sixteen, the last sixteen over some already
// done; eight, then one for short runs): for runs of every length around those blocks, indices from 0x8000
// up come through, and a bad index is found in every place of a run.
TEST_F(WorldTest, EveryIndexOfALongMeshIsNarrowedAndChecked) {
    // 0x9000 equals the vertex count, one past the last valid index. 0x10000 and 0x18000 keep only
    // 0 and 0x8000 in their low 16 bits, both valid indices, so they must be refused before
    // narrowing. -1 and 0x80000000 are negative as 32-bit values.
    const RwInt32 bads[] = {0x9000, 0x10000, 0x18000, -1, RwInt32(0x80000000u)};
    // Counts below, at and past blocks of 8, 16 and 32, plus runs of several blocks with a
    // remainder.
    for (RwInt32 count : {1, 9, 16, 17, 31, 33, 47, 57}) {
        SCOPED_TRACE(count);
        GeometryParts parts;
        // With 0x9000 vertices every index up to 0x8FFF is valid, so indices above 0x7FFF can be
        // used.
        parts.vertices = 0x9000;
        std::vector<RwInt32> indices;
        for (RwInt32 i = 0; i < count; ++i)
            indices.push_back(i % 2 ? 0x8FFF - i : i * 0x28B);
        parts.extension = MeshExtension(RwUInt32(indices.size()), {{indices, -1}});
        RpGeometry* geometry = ReadGeometry(parts.Build());
        ASSERT_NE(geometry, nullptr) << std::hex << TakeError();
        const RpMesh& mesh = RpMeshHeaderGetMeshes(geometry->mesh)[0];
        // Read back as 32-bit ints, the narrowed indices must equal the originals exactly.
        EXPECT_EQ((std::vector<RwInt32>(mesh.indices, mesh.indices + mesh.numIndices)), indices);
        RpGeometryDestroy(geometry);
        // Each kind of bad index in turn, at every place.
        for (size_t at = 0; at < indices.size(); ++at) {
            // The kind of bad index rotates with the place and the count, so across counts each
            // kind lands at many places. For example, count 1 puts 0x10000 at place 0.
            const RwInt32 bad = bads[(at + size_t(count)) % std::size(bads)];
            SCOPED_TRACE(testing::Message() << "index " << at << " = " << std::hex << bad);
            std::vector<RwInt32> changed = indices;
            changed[at] = bad;
            GeometryParts badParts = parts;
            badParts.extension = MeshExtension(RwUInt32(indices.size()), {{changed, -1}});
            EXPECT_EQ(ReadGeometry(badParts.Build()), nullptr);
            EXPECT_EQ(TakeError(), RwInt32(E_RW_READ));
        }
    }
}

TEST_F(WorldTest, NativeGeometryWithoutAMeshHeaderBuildsNothingFromAbsentTriangles) {
    GeometryParts parts;
    // A native geometry with no triangle words, no vertices, and no mesh chunk in its empty
    // extension.
    parts.flags = rpGEOMETRYNATIVE;
    parts.triangles = 0x7FFFFFFF; // only the device's form would hold them
    parts.triangleWords.clear();
    parts.vertices = 0;
    RpGeometry* geometry = ReadGeometry(parts.Build());
    ASSERT_NE(geometry, nullptr) << std::hex << TakeError();
    // The read succeeds with no triangle array, and the mesh is the shared empty header rather
    // than one built from triangles.
    EXPECT_EQ(geometry->triangles, nullptr);
    EXPECT_EQ(RpGeometryGetMesh(geometry), RpMeshHeaderGetEmpty());
    RpGeometryDestroy(geometry);
}

// A material plugin that sees the default surface properties when each material is made.
class SurfaceTest : public WorldTest {
protected:
    // The surface properties the plugin saw when the most recent material was created.
    static inline RwSurfaceProperties seen = {};
    void RegisterPlugins() override {
        WorldTest::RegisterPlugins();
        // Registers 4 bytes of plugin data with only a constructor, which copies the current
        // default surface properties.
        ASSERT_GE(RpMaterialRegisterPlugin(
                      4, 0x7003,
                      [](void* object, RwInt32, RwInt32) {
                          seen = *RpMaterialGetDefaultSurfaceProperties();
                          return object;
                      },
                      nullptr, nullptr),
                  0);
    }
};

TEST_F(SurfaceTest, OldestLibraryVersionCarriesSurfacePropertiesForItsMaterials) {
    ByteWriter fields;
    // In the material's struct, the last three floats are its own surface properties; 0.6 is
    // checked below as specular.
    fields.I32(0).U32(0xFFFFFFFF).I32(0).I32(0).F32(0.5f).F32(0.6f).F32(0.7f);
    const Bytes material =
        Wrap(rwID_MATERIAL, ByteWriter().Append(StructChunk(fields)).Append(EmptyExtension()).bytes);
    struct Case {
        RwUInt32 version;
        RwReal defaultAmbient;
    };
    // Only 0x34000 writes surface floats into the geometry. With 0x34001 and the later version,
    // the material sees an ambient default of 1.
    for (const Case& c : {Case{0x34000, 0.2f}, Case{0x34001, 1.0f}, Case{0x36003, 1.0f}}) {
        SCOPED_TRACE(c.version);
        GeometryParts parts;
        parts.version = c.version;
        // With version 0x34000 the floats 0.2, 0.3, 0.4 follow the counts, and 0.2 is the default
        // ambient while the list's material is created.
        parts.surface = c.version == 0x34000;
        parts.materials =
            Wrap(rwID_MATLIST,
                 ByteWriter().Append(StructChunk(ByteWriter().I32(1).I32(-1))).Append(material).bytes);
        RpGeometry* geometry = ReadGeometry(parts.Build());
        ASSERT_NE(geometry, nullptr) << std::hex << TakeError();
        EXPECT_EQ(seen.ambient, c.defaultAmbient);
        // The material's own record always wins, and the defaults are back to 1 afterwards.
        EXPECT_EQ(RpGeometryGetMaterial(geometry, 0)->surfaceProps.specular, 0.6f);
        EXPECT_EQ(RpMaterialGetDefaultSurfaceProperties()->diffuse, 1.0f);
        // The position floats are 0 to 8, so vertex 2's x is 6. That shows the three surface
        // floats were consumed before the triangles with 0x34000, and were absent otherwise.
        EXPECT_EQ(geometry->morphTarget[0].verts[2].x, 6.0f);
        RpGeometryDestroy(geometry);
    }
}

} // namespace
