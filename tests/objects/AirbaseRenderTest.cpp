// The sample airbase's runway and hangars drawn on the Direct3D 9 driver through the game's engine host, in
// daylight, near and from afar: they show their textures' asphalt and metal, not black shapes; far away the
// buildings are drawn with the runway and look the same.
#include "objects/Model.h"
#include "scene/AtomicData.h"
#include "HostViewFixture.h"

#include "base/Info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class AirbaseRender : public HostView {
protected:
    AirbaseRender() : HostView("airbase", 1, 20000, 0.4f) {}
    // Pixels that are not the sky, and how many of them are nearly black.
    static void Count(const std::vector<uint32_t>& pixels, int& drawn, int& black) {
        drawn = black = 0;
        for (uint32_t c : pixels) {
            if ((c & 0xFFFFFF) == 0x96B9E1)
                continue;
            ++drawn;
            const int r = int(c >> 16 & 255), g = int(c >> 8 & 255), b = int(c & 255);
            black += r + g + b < 60;
        }
    }
};

TEST_F(AirbaseRender, RunwayAndHangarsShowTheirTexturesNearAndFar) {
    // The textures where the game finds them: runway.bmp in one folder, metal.tif in the other.
    Rw::RegisterImageFormats();
    RwImageSetPath("Data/Textures/;Data/Textures2/");
    Base::Info info;
    ASSERT_EQ(info.LoadFile("Data/Models/Base.model"), 0);
    auto model = std::make_unique<Obj::Model>();
    ASSERT_TRUE(model->Load(&info));
    world->AddObject(model.get());
    struct View {
        const char* name;
        RwV3d position, target;
    };
    // Over the runway's east end looking along it; the hangars from the apron; the whole base from 3 km
    // away, where the textures' small mipmap levels are sampled.
    const View views[] = {{"AirbaseRunway.png", {1300, 40, 0}, {0, 0, 0}},
                          {"AirbaseHangars.png", {-240, 12, 200}, {-240, 8, 292}},
                          {"AirbaseFar.png", {3000, 400, 1500}, {0, 0, 100}}};
    for (const View& v : views) {
        Look(v.position, v.target);
        const std::vector<uint32_t> pixels = DrawOverSky();
        Save(pixels, v.name);
        int drawn = 0, black = 0;
        Count(pixels, drawn, black);
        EXPECT_GT(drawn, Width * Height / 200) << v.name;
        EXPECT_LT(black, drawn / 10) << v.name;
    }
    world->RemoveObject(model.get());
}

// Past its level-of-detail distance the airbase draws its buildings with the runway (one atomic, their
// materials shared): from 3.8 to 5 km, the picture is the full model's but for the tower's antenna.
TEST_F(AirbaseRender, FarAwayTheMergedBuildingsLookTheSame) {
    Rw::RegisterImageFormats();
    RwImageSetPath("Data/Textures/;Data/Textures2/");
    Base::Info info, fullInfo;
    ASSERT_EQ(info.LoadFile("Data/Models/Base.model"), 0);
    ASSERT_EQ(fullInfo.LoadText("Dff\tBase.dff\nRenderOrders\n{\n128\n{\nLods\n{\n0\n{\nThreshold\t100000\n"
                                "Commands\n{\n#\tRenderAtomics\n}\n}\n}\n}\n}\n"),
              0);
    auto model = std::make_unique<Obj::Model>(), full = std::make_unique<Obj::Model>();
    ASSERT_TRUE(model->Load(&info));
    ASSERT_TRUE(full->Load(&fullInfo));
    RpAtomic* runway = nullptr;
    RpClumpForAllAtomics(
        model->clump,
        [](RpAtomic* atomic, void* data) {
            if (std::string(Rw::GetAtomicName(atomic)) == "Runway")
                *static_cast<RpAtomic**>(data) = atomic;
            return atomic;
        },
        &runway);
    ASSERT_NE(runway, nullptr);
    const RwV3d views[] = {{-3500, 600, 2000}, {1500, 400, 3500}, {-4000, 900, -3000}};
    for (const RwV3d& v : views) {
        Look(v, {-100, 0, 250});
        std::vector<uint32_t> pictures[2];
        for (int k = 0; k < 2; ++k) {
            Obj::Model* drawn = k ? full.get() : model.get();
            world->AddObject(drawn);
            pictures[k] = DrawOverSky();
            world->RemoveObject(drawn);
        }
        EXPECT_EQ(Rw::AtomicLodData::Get(runway)->index, 1u) << v.x;
        int drawn = 0, black = 0, apart = 0;
        Count(pictures[1], drawn, black);
        for (size_t k = 0; k < pictures[0].size(); ++k)
            apart += pictures[0][k] != pictures[1][k];
        EXPECT_GT(drawn, 100) << v.x;
        EXPECT_LE(apart, 3) << v.x;
    }
    // Near, the full model itself.
    world->AddObject(model.get());
    Look({-240, 12, 200}, {-240, 8, 292});
    DrawOverSky();
    world->RemoveObject(model.get());
    EXPECT_EQ(Rw::AtomicLodData::Get(runway)->index, 0u);
}

} // namespace
