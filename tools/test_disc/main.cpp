// Writes the test-made disc, ZNQPSX.EXE and ZNQPSX.BIG, into a folder:
//   test_disc PROJECT_FOLDER OUT_FOLDER [MANIFEST...]
// (further manifest files or folders beside the project's).
// Exits with 2 when PROJECT_FOLDER is not the project's own folder (the one that holds recomp/
// and tests/support/guest_data/), saying so; with 1, naming every problem (an item without a
// value first among them), when the disc cannot be made. Nothing is written then.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/test_disc/test_disc.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: test_disc PROJECT_FOLDER OUT_FOLDER [MANIFEST...]\n");
        return 2;
    }
    const std::string project = argv[1];
    if (!test_disc_project_folder(project)) {
        // Run from build/ with "." the disc would be made of no manifests at all.
        std::fprintf(stderr,
                     "test_disc: %s is not the project folder: PROJECT_FOLDER must be the folder of the project's "
                     "sources, the one that holds recomp/ and tests/support/guest_data/ (in the project folder: "
                     "build/test_disc . testdisc; in build/: ./test_disc .. testdisc)\n",
                     project.c_str());
        return 2;
    }
    test_disc d = test_disc_build(argv[1], std::vector<std::string>(argv + 3, argv + argc));
    for (const std::string& p : d.problems) std::fprintf(stderr, "test_disc: %s\n", p.c_str());
    if (!d.problems.empty()) {
        std::fprintf(stderr, "test_disc: %zu problems; the disc is not written\n", d.problems.size());
        return 1;
    }
    if (!test_disc_write(d, argv[2])) {
        std::fprintf(stderr, "test_disc: cannot write the disc into %s\n", argv[2]);
        return 1;
    }
    return 0;
}
