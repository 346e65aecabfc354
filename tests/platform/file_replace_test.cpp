#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/platform/file.h"

namespace {
struct TempDir {
    std::string path;
    TempDir() {
        std::string t = "/tmp/sk_file_test.XXXXXX";
        char* p = ::mkdtemp(t.data());
        EXPECT_NE(p, nullptr);
        path = t;
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string at(const char* name) const { return path + "/" + name; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        DIR* d = ::opendir(path.c_str());
        while (dirent* e = d ? ::readdir(d) : nullptr) {
            std::string n = e->d_name;
            if (n != "." && n != "..") out.push_back(n);
        }
        if (d) ::closedir(d);
        return out;
    }
};

std::string slurp(const std::string& path) {
    std::string s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

void spit(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

TEST(PlatformReplaceFile, CreatesAndReplacesWithoutLeavingTemporaries) {
    TempDir dir;
    std::string p = dir.at("a.ini");
    ASSERT_EQ(platform_replace_file(p.c_str(), "one\n", 4), 0);
    EXPECT_EQ(slurp(p), "one\n");
    ASSERT_EQ(platform_replace_file(p.c_str(), "two two\n", 8), 0);
    EXPECT_EQ(slurp(p), "two two\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"a.ini"});
}

TEST(PlatformReplaceFile, OldFileIsNotRewrittenInPlace) {
    // A hard link to the old file keeps the old bytes: the new text went to another
    // file that was renamed over the name.
    TempDir dir;
    std::string p = dir.at("a.ini"), link = dir.at("old.ini");
    spit(p, "old text\n");
    ASSERT_EQ(::link(p.c_str(), link.c_str()), 0);
    ASSERT_EQ(platform_replace_file(p.c_str(), "new\n", 4), 0);
    EXPECT_EQ(slurp(p), "new\n");
    EXPECT_EQ(slurp(link), "old text\n");
}

TEST(PlatformReplaceFile, WriteFailureMidwayKeepsTheOldFile) {
    // A file-size limit makes the write fail after the first bytes, as a full disk would.
    TempDir dir;
    std::string p = dir.at("a.ini");
    spit(p, "precious\n");
    std::string big(100000, 'x');
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_lim;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_lim), 0);
    rlimit lim = old_lim;
    lim.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    int rc = platform_replace_file(p.c_str(), big.data(), big.size());
    ::setrlimit(RLIMIT_FSIZE, &old_lim);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(slurp(p), "precious\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"a.ini"});
}

TEST(PlatformReplaceFile, MissingFolderFailsCleanly) {
    TempDir dir;
    std::string p = dir.at("nowhere/a.ini");
    EXPECT_EQ(platform_replace_file(p.c_str(), "x", 1), -1);
    EXPECT_EQ(platform_replace_file("", "x", 1), -1);
    EXPECT_EQ(platform_replace_file(nullptr, "x", 1), -1);
}

TEST(PlatformReplaceFile, SymlinkStaysAndItsTargetIsReplaced) {
    TempDir dir;
    std::string target = dir.at("real.ini"), link = dir.at("link.ini");
    spit(target, "old\n");
    ASSERT_EQ(::symlink("real.ini", link.c_str()), 0);
    ASSERT_EQ(platform_replace_file(link.c_str(), "new\n", 4), 0);
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(slurp(target), "new\n");
}

TEST(PlatformReplaceFile, KeepsTheOldFilesPermissions) {
    TempDir dir;
    std::string p = dir.at("a.ini");
    spit(p, "x\n");
    ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
    ASSERT_EQ(platform_replace_file(p.c_str(), "y\n", 2), 0);
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string fresh = dir.at("fresh.ini");
    ASSERT_EQ(platform_replace_file(fresh.c_str(), "z\n", 2), 0);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}
} // namespace
