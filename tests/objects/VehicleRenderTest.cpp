// The sample ground vehicles' far level of detail, drawn on the Direct3D 9 driver through the game's engine
// host: the description switches to the coarse model past its distance, and at the size a vehicle has there
// on a 1024-wide screen the coarse model covers the full one's pixels in nearly the same colours.
#include "objects/Model.h"
#include "scene/AtomicData.h"
#include "HostViewFixture.h"

#include "base/Info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// The distances at which the sample vehicles' descriptions switch to a coarser model, and those models'
// file names after the vehicle's.
constexpr float Distances[] = {120, 600};
const char* const Suffixes[] = {"Far", "Speck"};

class VehicleRender : public HostView {
protected:
    VehicleRender() : HostView("vehicles", 1, 20000, 0.4f) {}

    // A description drawing the model's full atomics up to near, then a coarse model's "Body" to 100000.
    static std::string Levels(const std::string& dff, float near, const std::string& farDff) {
        std::string text = "Dff\t" + dff + "\nRenderOrders\n{\n128\n{\nLods\n{\n0\n{\nThreshold\t" +
                           std::to_string(near) + "\nCommands\n{\n#\tRenderAtomics\n}\n}\n";
        if (!farDff.empty())
            text += "1\n{\nDff\t" + farDff +
                    "\nThreshold\t100000\nCommands\n{\n#\tRenderAtomics\n{\nRegEx\t"
                    "Body\n}\n}\n}\n";
        return text + "}\n}\n}\n";
    }
    std::unique_ptr<Obj::Model> Load(const Base::Info& info) {
        auto model = std::make_unique<Obj::Model>();
        EXPECT_TRUE(model->Load(&info));
        return model;
    }
    // One frame with only this model in the world, the camera looking down at it at 30 degrees from the
    // front left, at a level-of-detail distance (distance less the radius, times the view window's half
    // width) of lod.
    std::vector<uint32_t> Draw(Obj::Model& model, float lod) {
        world->AddObject(&model);
        const RwSphere s = *model.GetWorldBoundingSphere();
        const float d = lod / camera->camera->viewWindow.x + s.radius;
        const RwV3d dir = Base::Normalize3d(RwV3d{0.6f, 0.5f, 0.62f});
        Look({s.center.x + dir.x * d, s.center.y + dir.y * d, s.center.z + dir.z * d}, s.center);
        std::vector<uint32_t> pixels = DrawOverSky();
        world->RemoveObject(&model);
        return pixels;
    }
    static uint32_t DrawnLevel(Obj::Model& model, const char* atomicName) {
        struct Search {
            const char* name;
            RpAtomic* found;
        } search{atomicName, nullptr};
        RpClumpForAllAtomics(
            model.clump,
            [](RpAtomic* atomic, void* data) {
                auto* s = static_cast<Search*>(data);
                if (std::string(Rw::GetAtomicName(atomic)) == s->name)
                    s->found = atomic;
                return atomic;
            },
            &search);
        const Rw::AtomicLodData* lod = search.found ? Rw::AtomicLodData::Get(search.found) : nullptr;
        return lod ? lod->index : 99;
    }
    // The pixels that are not the sky, and their mean colour (red, green, blue).
    struct Seen {
        int drawn = 0;
        double mean[3] = {0, 0, 0};
    };
    static Seen Summary(const std::vector<uint32_t>& pixels) {
        Seen look;
        for (uint32_t c : pixels) {
            if ((c & 0xFFFFFF) == 0x96B9E1)
                continue;
            ++look.drawn;
            for (int k = 0; k < 3; ++k)
                look.mean[k] += double(c >> (16 - 8 * k) & 255);
        }
        for (double& m : look.mean)
            m /= std::max(look.drawn, 1);
        return look;
    }
    // Pixels where a colour channel differs by more than a tenth of its range.
    static int Apart(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int apart = 0;
        for (size_t k = 0; k < a.size(); ++k) {
            int most = 0;
            for (int shift : {0, 8, 16})
                most = std::max(most, std::abs(int(a[k] >> shift & 255) - int(b[k] >> shift & 255)));
            apart += most > 25;
        }
        return apart;
    }
};

TEST_F(VehicleRender, FarVehiclesDrawTheirCoarseModelsThatLookTheSame) {
    Rw::RegisterImageFormats();
    RwImageSetPath("Data/Textures/;Data/Textures2/");
    for (const char* name : {"Truck", "ArmedCar"}) {
        SCOPED_TRACE(name);
        const std::string dff = std::string(name) + ".dff";
        Base::Info info;
        ASSERT_EQ(info.LoadFile("Data/Models/" + std::string(name) + ".info"), 0);
        std::unique_ptr<Obj::Model> model = Load(info);
        Base::Info fullInfo;
        ASSERT_EQ(fullInfo.LoadText(Levels(dff, 100000, {})), 0);
        std::unique_ptr<Obj::Model> full = Load(fullInfo);

        // Up to the first distance it is the full model's picture.
        EXPECT_EQ(Draw(*model, Distances[0] * 0.95f), Draw(*full, Distances[0] * 0.95f));
        for (size_t k = 0; k < std::size(Distances); ++k) {
            const std::string coarse = std::string(name) + Suffixes[k] + ".dff";
            SCOPED_TRACE(coarse);
            // The description's own levels change at the distance.
            Draw(*model, Distances[k] * 0.95f);
            EXPECT_EQ(DrawnLevel(*model, "Body"), k);
            Draw(*model, Distances[k] * 1.05f);
            EXPECT_EQ(DrawnLevel(*model, "Body"), k + 1);

            // This camera is 320 wide: at the distance that makes the vehicle as large as a 1024-wide screen
            // shows it where the coarse model begins, the two pictures nearly agree.
            Base::Info levelInfo;
            ASSERT_EQ(levelInfo.LoadText(Levels(dff, 0, coarse)), 0);
            std::unique_ptr<Obj::Model> level = Load(levelInfo);
            const float sameSize = Distances[k] * float(Width) / 1024;
            const std::vector<uint32_t> fullPixels = Draw(*full, sameSize),
                                        coarsePixels = Draw(*level, sameSize);
            Save(fullPixels, (std::string(name) + Suffixes[k] + "Full.png").c_str());
            Save(coarsePixels, (std::string(name) + Suffixes[k] + ".png").c_str());
            const Seen a = Summary(fullPixels), b = Summary(coarsePixels);
            EXPECT_GT(a.drawn, 0);
            EXPECT_NEAR(b.drawn, a.drawn, std::max(2, a.drawn / 10));
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(b.mean[c], a.mean[c], 8) << "channel " << c;
            EXPECT_LE(Apart(fullPixels, coarsePixels), a.drawn / 10);
        }
    }
}

} // namespace
