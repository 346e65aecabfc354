// A mod tree as a downloaded archive can leave it, with symbolic links that lead out of
// mods/: a texture, an MTL, an OBJ, the external/ and audio/ folders, a package file and a
// whole mod folder. Scanning the mods, collecting their cars and loading them reads nothing
// outside (watched with inotify), names each link once in the log, and keeps what lies
// inside working; mods.ini that is a link is neither read nor written through. FIFOs in the
// place of mods.ini and cars.ini are named in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/mods/car_audio.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/mods/external_models.h"
#include "runtime/mods/mod_cars.h"
#include "runtime/mods/mods.h"
#include "runtime/platform/files.h"
#include "tests/mods/cars.h"
#include "tests/support/fixtures/png.h"
#include "tests/support/fifo.h"
#include "tests/support/fixtures/wav.h"
#include "tests/support/folder_watch.h"
#include "tests/support/tempdir.h"

namespace {

const char* TRIANGLE = "v 0 0 -1\nv 1 0 1\nv 0 1 1\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n";

std::string refused(const std::string& link) { return "mods: the link " + link + " leads out of mods/; it is not used\n"; }

int count_of(const std::string& log, const std::string& line) {
    int n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) n++;
    return n;
}

struct ModLinks : CatalogTest {
    temp_dir dir;
    working_folder in;
    void SetUp() override {
        CatalogTest::SetUp();
        ASSERT_TRUE(in.enter(dir.path));
        platform_files_forget_refusals();
        car_audio_reset();
        external_models_reset();
        // What lies outside: a whole mod, and files that links in the mods below name.
        put("outside/cars.ini", "Evil,3,Evil Car\n");
        put("outside/Evil.obj", TRIANGLE);
        put("outside/evil.mtl", "newmtl skin\nKd 1 0 0\n");
        ASSERT_TRUE(png_write("outside/tex.png", png_solid(4, 4, 0xFF0000)));
        put("outside/ext/Ext.obj", TRIANGLE);
        put("outside/X.TIM", "outside package file");
        wav_spec s;
        s.samples = std::vector<int16_t>(10, 1);
        std::filesystem::create_directories("outside/audio");
        ASSERT_TRUE(wav_write("outside/engine.wav", s));
        ASSERT_TRUE(wav_write("outside/audio/engine.wav", s));
    }
    void TearDown() override {
        car_audio_reset();
        external_models_reset();
        std::memset(mod_cars, 0, sizeof mod_cars);
        CatalogTest::TearDown();
    }
    static void put(const std::string& path, const std::string& bytes) { ASSERT_TRUE(write_file(path, bytes)); }
    static void link(const std::string& target, const std::string& at) {
        std::filesystem::create_directories(std::filesystem::path(at).parent_path());
        ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
    }
    std::string outside(const std::string& name) const { return dir.path + "/outside/" + name; }
};

} // namespace

TEST_F(ModLinks, LinksOutOfTheModsFolderAreNeitherFollowedNorRead) {
    // Tex: a model inside whose texture and engine sound are links out.
    put("mods/Tex/cars.ini", "Tex,3,Tex Car\n");
    put("mods/Tex/external/Tex.obj", std::string("mtllib Tex.mtl\nusemtl skin\n") + TRIANGLE);
    put("mods/Tex/external/Tex.mtl", "newmtl skin\nmap_Kd tex.png\n");
    link("../../../outside/tex.png", "mods/Tex/external/tex.png");
    link(outside("engine.wav"), "mods/Tex/audio/engine.wav");
    // Mtl: its MTL library is a link out. Obj: its model is.
    put("mods/Mtl/cars.ini", "Mtl,4,Mtl Car\n");
    put("mods/Mtl/external/Mtl.obj", std::string("mtllib Mtl.mtl\nusemtl skin\n") + TRIANGLE);
    link("../../../outside/evil.mtl", "mods/Mtl/external/Mtl.mtl");
    put("mods/Obj/cars.ini", "Obj,5,Obj Car\n");
    link("../../../outside/Evil.obj", "mods/Obj/external/Obj.obj");
    // Ext: its external/ and audio/ folders are links out. Pkg: a package file is.
    put("mods/Ext/cars.ini", "Ext,6,Ext Car\n");
    link("../../outside/ext", "mods/Ext/external");
    link(dir.path + "/outside/audio", "mods/Ext/audio");
    put("mods/Pkg/DATA/OWN.TIM", "own package file");
    link("../../../outside/X.TIM", "mods/Pkg/DATA/X.TIM");
    // evil: a whole mod folder that is a link out; its cars.ini would add a car.
    link("../outside", "mods/evil");

    folder_watch watch(dir.path + "/outside");
    ASSERT_TRUE(watch.ok());
    ::testing::internal::CaptureStderr();
    mods_scan();
    collect_mod_cars();
    std::vector<int> active;
    for (int id = 41; id <= 255; id++)
        if (mod_cars[id].active) active.push_back(id);
    for (int id : active) {
        car_catalog_register(id, mod_cars[id].resource, mod_cars[id].donor, mod_cars[id].title);
        mods_ensure_car_loaded(id);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(watch.events(), std::vector<std::string>{}) << "nothing outside was opened\n" << log;
    for (const char* l : {"mods/Tex/external/tex.png", "mods/Tex/audio/engine.wav", "mods/Mtl/external/Mtl.mtl",
                          "mods/Obj/external/Obj.obj", "mods/Ext/external", "mods/Ext/audio", "mods/Pkg/DATA/X.TIM",
                          "mods/evil"})
        EXPECT_EQ(count_of(log, refused(l)), 1) << l << "\n" << log;
    EXPECT_EQ(count_of(log, "mods: the link"), 8) << log;

    // The mods are there without what lies outside: evil is no mod, the package file out is
    // no file of Pkg, the cars without their linked models keep their donor or go.
    std::vector<std::string> names;
    for (int i = 0; i < mods_count(); i++) names.push_back(mods_folder(i));
    EXPECT_EQ(names, (std::vector<std::string>{"Ext", "Mtl", "Obj", "Pkg", "Tex"}));
    int n = 0;
    const mod_file* files = mods_files(&n);
    std::vector<std::string> listed;
    for (int i = 0; i < n; i++) listed.push_back(files[i].host_path);
    EXPECT_EQ(listed, std::vector<std::string>{"mods/Pkg/DATA/OWN.TIM"});
    std::vector<std::string> cars;
    for (int id : active) cars.push_back(mod_cars[id].name);
    EXPECT_EQ(cars, (std::vector<std::string>{"Mtl", "Tex"})) << "Obj and Ext have no model of their own";
    EXPECT_NE(log.find("GRAVLOX: falta OBJ para Obj (mod Obj)"), std::string::npos) << log;
    EXPECT_NE(log.find("GRAVLOX: falta OBJ para Ext (mod Ext)"), std::string::npos) << log;
    // Tex keeps its model and a preview drawn without the texture; Mtl's model cannot load.
    // (Ids go in mod order, the dropped cars' included: Ext 41, Mtl 42, Obj 43, Tex 44.)
    EXPECT_NE(log.find("external: id=44 OBJ 1 triangles (mods/Tex/external/Tex.obj)"), std::string::npos) << log;
    EXPECT_GT(car_catalog_preview_size(44), 0u);
    int clips = -1;
    car_audio_clips(44, &clips);
    EXPECT_EQ(clips, 0) << "no sound from outside";
}

// mods.ini that is a link out is read as missing (every mod enabled), and a save does not
// write through it.
TEST_F(ModLinks, ModsIniThatIsALinkIsNeitherReadNorWrittenThrough) {
    put("mods/A/DATA/A.TIM", "a");
    put("outside/mods.ini", "A=0\n");
    link("../outside/mods.ini", "mods/mods.ini");
    folder_watch watch(dir.path + "/outside");
    ::testing::internal::CaptureStderr();
    mods_scan();
    EXPECT_EQ(mods_enabled(0), 1) << "outside's A=0 was not read";
    mods_toggle(0);
    EXPECT_EQ(mods_save(), 0);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(watch.events(), std::vector<std::string>{});
    EXPECT_EQ(read_file("outside/mods.ini"), "A=0\n");
    EXPECT_EQ(count_of(log, refused("mods/mods.ini")), 1) << log;
    EXPECT_EQ(count_of(log, "mods: mods/mods.ini is a link; nothing is written through it\n"), 1) << log;
    EXPECT_NE(log.find("mods: cannot write mods/mods.ini"), std::string::npos) << log;
}

// A FIFO in the place of mods.ini or of a mod's cars.ini is no file: nothing waits on it,
// every mod stays enabled, the mod adds no car, and each says so in one line.
TEST_F(ModLinks, FifosInPlaceOfModsIniAndCarsIniAreNamed) {
    put("mods/A/DATA/ACAR.TIM", "a");
    ASSERT_TRUE(make_fifo("mods/mods.ini"));
    ASSERT_TRUE(make_fifo("mods/A/cars.ini"));
    std::string log;
    EXPECT_TRUE(finishes_within(2000, {"mods/mods.ini", "mods/A/cars.ini"}, [&] {
        ::testing::internal::CaptureStderr();
        mods_scan();
        collect_mod_cars();
        log = ::testing::internal::GetCapturedStderr();
    }));
    EXPECT_EQ(mods_enabled(0), 1);
    EXPECT_EQ(mod_cars[41].active, 0);
    EXPECT_EQ(log,
              "mods: mods/mods.ini is not a regular file; not read (every mod active)\n"
              "GRAVLOX: mod A ACTIVO\n"
              "cars: mods/A/cars.ini is not a regular file; skipped\n");
}
