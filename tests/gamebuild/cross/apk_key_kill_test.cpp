// The signing key's files with the process killed at each of its steps
// (the fault shim sends SIGKILL before the N-th rename, unlink or rmdir):
// while the certificate of a sound key is made again, and while a new pair
// replaces an unusable key. The key in use is never lost nor changed, the
// unusable one stays kept aside, and the next run ends with a certificate
// of the key on disk.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "engine/kt_system/child.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/format.h"
#include "launcher/core/parse_int.h"
#include "launcher/gamebuild/apk.h"
#include "launcher/gamebuild/apk_sign.h"
#include "tests/support/launcher_run.h"
#include "tests/support/temp_dir.h"

namespace {

struct Key_Box {
    Temp_Dir tmp;
    std::string data = path_join({tmp.path, "efsg-launcher"});
    std::string key = path_join({data, apk_key_file});
    std::string cert = path_join({data, apk_cert_file});
    std::string log = path_join({tmp.path, "steps.log"});

    Run_Result run(int64_t kill_at = -1) const {
        return run_program(QM_APK_KEY_RUN, {},
                           {{"LOCALAPPDATA", tmp.path},
                            {"LD_PRELOAD", kill_at >= 0 ? QM_FAULT_SHIM : ""},
                            {"QM_FAULT_EXE", kill_at >= 0 ? "qm_apk_key_run" : ""},
                            {"QM_FAULT_LOG", kill_at == 0 ? log : ""},
                            {"QM_KILL_AT", kill_at > 0 ? std::to_string(kill_at) : ""}},
                           tmp.path);
    }
    std::string read(const std::string& path) const {
        std::string bytes;
        fs_read(path, bytes);
        return bytes;
    }
    // Every file of the data folder whose name begins with `prefix`.
    std::vector<std::string> files_named(const std::string& prefix) const { return names_starting(data, prefix); }
    int64_t steps() const {
        int64_t n = 0;
        const std::string text = read(log);
        for (std::string_view line : split_at(text, '\n')) n += line.starts_with("step ");
        return n;
    }
};

}  // namespace

TEST(Apk_Key_Kill, ACertificateMadeAgainNeverCostsTheKey) {
    Key_Box box;
    ASSERT_EQ(box.run().code, 0);
    const std::string key = box.read(box.key), cert = box.read(box.cert);
    ASSERT_EQ(key.size(), 32u);
    // The certificate lost: the clean run makes it again, and its steps are
    // the kill points.
    ASSERT_TRUE(fs_remove_file(box.cert));
    ASSERT_EQ(box.run(0).code, 0);
    const int64_t points = box.steps();
    ASSERT_GT(points, 0);
    for (int64_t n = 1; n <= points; n++) {
        for (const char* damage : {"", "cut"}) {
            SCOPED_TRACE(fmt("kill at %d, certificate %s", n, *damage ? damage : "missing"));
            fs_remove_file(box.cert);
            if (*damage) {
                ASSERT_TRUE(fs_write(box.cert, cert.substr(0, cert.size() / 2)));
            }
            Run_Result killed = box.run(n);
            EXPECT_EQ(child_signal_of(uint32_t(killed.code)), SIGKILL) << killed.out;
            EXPECT_EQ(box.read(box.key), key);
            Run_Result next = box.run();
            EXPECT_EQ(next.code, 0) << next.out;
            EXPECT_EQ(box.read(box.key), key);
            EXPECT_EQ(box.read(box.cert), cert);
        }
    }
}

TEST(Apk_Key_Kill, ANewPairInPlaceOfAnUnusableKeyKeepsItAside) {
    Key_Box box;
    ASSERT_EQ(box.run().code, 0);
    const std::string unusable = "short";
    auto damage = [&] {
        for (const std::string& name : box.files_named(apk_key_file)) fs_remove_file(path_join({box.data, name}));
        ASSERT_TRUE(fs_write(box.key, unusable));
    };
    damage();
    ASSERT_EQ(box.run(0).code, 0);
    const int64_t points = box.steps();
    ASSERT_GT(points, 0);
    for (int64_t n = 1; n <= points; n++) {
        SCOPED_TRACE(fmt("kill at %d", n));
        damage();
        box.run(n);
        Run_Result next = box.run();
        EXPECT_EQ(next.code, 0) << next.out;
        std::string key = box.read(box.key);
        EXPECT_EQ(key.size(), 32u);
        EXPECT_TRUE(certificate_matches(box.read(box.cert), key));
        EXPECT_EQ(box.read(box.key + ".old"), unusable);
    }
}
