// Downloads with the system's curl from a web server on this machine.
#include <gtest/gtest.h>

#include "engine/kt_system/clock.h"
#include "launcher/gamebuild/config.h"
#include "tests/gamebuild/local_server.h"
#include "tests/gamebuild/upscaler_fixture.h"
#include "tests/support/poll.h"

namespace {

// Fixture that serves files from a "site" folder in the test's own directory through a
// Local_Server and points the upscaler code at that server. Members start in declaration order, so
// `served` is set before `server` exists, and the constructor then makes the folder, starts the
// server and installs its address, in that order.
struct Download_Fixture : Upscaler_Fixture {
    std::string served = path_join({dir.path, "site"});
    Local_Server server;

    Download_Fixture() {
        fs_make_dirs(served);
        // A constructor cannot stop the test, so a server that fails to start is only recorded;
        // the test goes on and its own expectations then fail as well.
        if (!server.start(served, dir.path)) ADD_FAILURE() << "the local web server did not start";
        // Every later fetch in the test goes to this server, so `server.requests()` records
        // exactly what the code under test asked for.
        upscaler_set_site(server.site());
    }
    // Places bytes where the server will answer for `fsr4_url_path(f)`, under the FSR 4 root.
    // Parent folders are made first because the remote name may contain subfolders.
    void serve_fsr4(const Fake_File& f, std::string_view bytes) {
        std::string path = path_join({served, fsr4_root, f.remote});
        fs_make_dirs(path_dir(path));
        fs_write(path, bytes);
    }
    void serve_dlss(const Fake_File& f, std::string_view bytes) {
        std::string path = path_join({served, dlss_root, f.remote});
        fs_make_dirs(path_dir(path));
        fs_write(path, bytes);
    }
    // The first line an FSR 4 fetch logs. It includes this server's address, so it only matches
    // fetches made inside the same fixture.
    std::string fsr4_intro() const {
        return "FSR 4: downloading AMD's FidelityFX SDK 2.4.0 Vulkan DLLs (about 36 MB, once) from " + server.site() +
               "/GPUOpen-LibrariesAndSDKs/FidelityFX-SDK -- AMD's license: " + path_join({fsr4_dir(), "license.md"});
    }
    std::string dlss_intro() const {
        return "DLSS: downloading NVIDIA's DLSS 310.9.16 files (about 63 MB, once) from " + server.site() +
               "/NVIDIA/DLSS -- NVIDIA's license: " + path_join({dlss_dir(), "LICENSE.txt"});
    }
    // The request path the server records for a file placed by `serve_fsr4`.
    std::string fsr4_url_path(const Fake_File& f) const { return "/" + std::string(fsr4_root) + f.remote; }
    // The launcher's own lines (curl's own error lines left out).
    static std::vector<std::string> own_lines(Task& t, std::string_view prefix) {
        std::vector<std::string> out;
        // `rfind(prefix, 0) == 0` is a starts-with test. Lines without the prefix, such as curl's
        // own, are dropped.
        for (const std::string& line : log_of(t))
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }
    // Looks only at the top level of the FSR 4 folder. Requiring more than five characters skips a
    // file named just ".part". The result of `fs_list` is not checked, so a missing folder gives
    // false.
    bool part_files_left() {
        std::vector<Dir_Entry> entries;
        fs_list(fsr4_dir(), entries);
        for (const Dir_Entry& e : entries)
            if (e.name.size() > 5 && e.name.substr(e.name.size() - 5) == ".part") return true;
        return false;
    }
};

}  // namespace

// Two of the three files are already installed and correct, and the third has the wrong contents,
// so a good fetch must download only that third one.
TEST(UpscalerDownload, OnlyTheWrongFileIsFetched) {
    Download_Fixture f;
    for (const Fake_File& file : f.fsr) f.serve_fsr4(file, file.bytes);
    f.put_fsr4(f.fsr[0], f.fsr[0].bytes);
    f.put_fsr4(f.fsr[1], f.fsr[1].bytes);
    f.put_fsr4(f.fsr[2], "an older, smaller upscaler");
    Task t;
    EXPECT_TRUE(fsr4_fetch(t));
    EXPECT_EQ(log_of(t), (std::vector<std::string>{f.fsr4_intro()}));
    EXPECT_EQ(t.status, "Downloading AMD FSR 4");
    // After the fetch, status and progress are exactly these values, not "ready" and 1; those are
    // set only by `fsr4_task`, as tested further down.
    EXPECT_FLOAT_EQ(t.progress, 0.02f);
    // A single request shows that files which already match are not downloaded again.
    EXPECT_EQ(f.server.requests(), (std::vector<std::string>{f.fsr4_url_path(f.fsr[2])}));
    EXPECT_EQ(f.read_fsr4(f.fsr[2]), f.fsr[2].bytes);
    EXPECT_FALSE(f.part_files_left());
}

TEST(UpscalerDownload, RefusedFilesKeepTheOldOne) {
    struct Case { const char* what; bool serve; int wrong; std::string line; };
    // wrong: 0 the right file, 1 one byte more, 2 the right size with other bytes, 3 one byte short
    const Case cases[] = {
        {"one byte more", true, 1,
         "FSR 4: signedbin/amd_fidelityfx_upscaler_vk.dll is larger than the file expected: its download was stopped "
         "and nothing kept."},
        {"one byte short", true, 3,
         "FSR 4: signedbin/amd_fidelityfx_upscaler_vk.dll is not the file expected (its size or SHA-256 differs): not used."},
        {"wrong hash", true, 2,
         "FSR 4: signedbin/amd_fidelityfx_upscaler_vk.dll is not the file expected (its size or SHA-256 differs): not used."},
        {"not on the site", false, 0, "FSR 4: downloading signedbin/amd_fidelityfx_upscaler_vk.dll failed."},
    };
    // Each case gets a fresh fixture, so the server, its request log and the installed files never
    // carry over from one case to the next.
    for (const Case& c : cases) {
        Download_Fixture f;
        const Fake_File& dll = f.fsr[2];
        f.serve_fsr4(f.fsr[0], f.fsr[0].bytes);
        f.serve_fsr4(f.fsr[1], f.fsr[1].bytes);
        // `other` is the same size as the real DLL but differs in one byte, so only the SHA-256
        // check can refuse it. Byte 17 must exist, so the DLL has to be longer than 17 bytes.
        std::string other = dll.bytes;
        other[17] ^= 0x20;
        // When `serve` is false the DLL is never placed on the site, so its download fails
        // outright.
        if (c.serve) {
            f.serve_fsr4(dll, c.wrong == 1   ? dll.bytes + "x"
                              : c.wrong == 3 ? dll.bytes.substr(0, dll.bytes.size() - 1)
                                             : other);
        }
        // The first two files are installed correctly, so the DLL is the only file the fetch asks
        // for.
        for (int i = 0; i < 2; i++) f.put_fsr4(f.fsr[i], f.fsr[i].bytes);
        f.put_fsr4(dll, "the old one");
        Task t;
        EXPECT_FALSE(fsr4_fetch(t)) << c.what;
        // Apart from curl's own lines, the log holds exactly the intro and the refusal for this
        // case.
        EXPECT_EQ(Download_Fixture::own_lines(t, "FSR 4:"), (std::vector<std::string>{f.fsr4_intro(), c.line})) << c.what;
        EXPECT_EQ(log_of(t).back(), c.line) << c.what;
        // Whatever the refusal, the copy that was installed before stays untouched.
        EXPECT_EQ(f.read_fsr4(dll), "the old one") << c.what;
        EXPECT_FALSE(f.part_files_left()) << c.what;
    }
}

TEST(UpscalerDownload, NoCurlOnThisComputer) {
    Download_Fixture f;
    // With curl hidden, neither the FSR 4 task nor the DLSS fetch can download anything. Each logs
    // why and the fallback it chose, and the server receives no request.
    f.hide_curl();
    Task t;
    fsr4_task(t);
    EXPECT_EQ(log_of(t), (std::vector<std::string>{
        "FSR 4: no curl on this computer to download AMD's files with.",
        "FSR 4: AMD's files could not be fetched: FSR 3.1 instead -- pick FSR 4 again to retry."}));
    EXPECT_TRUE(t.failed.load());
    EXPECT_TRUE(f.server.requests().empty());

    Task d;
    EXPECT_FALSE(dlss_fetch(d, false, true));
    EXPECT_EQ(log_of(d), (std::vector<std::string>{
        "DLSS: no curl on this computer to download NVIDIA's files with.",
        "DLSS: not in this build (TAA instead): NVIDIA's files could not be fetched -- Build again to retry."}));
}

TEST(UpscalerDownload, InterruptedSetResumesWithTheMissingFiles) {
    Download_Fixture f;
    // The site lacks the last file the first time.
    f.serve_fsr4(f.fsr[0], f.fsr[0].bytes);
    f.serve_fsr4(f.fsr[1], f.fsr[1].bytes);
    Task first;
    // The third file is not on the site yet, so the first fetch fails. The two files it did get
    // are kept, but the set as a whole does not count as present.
    EXPECT_FALSE(fsr4_fetch(first));
    EXPECT_EQ(log_of(first).back(), "FSR 4: downloading signedbin/amd_fidelityfx_upscaler_vk.dll failed.");
    EXPECT_EQ(f.read_fsr4(f.fsr[0]), f.fsr[0].bytes);
    EXPECT_EQ(f.read_fsr4(f.fsr[1]), f.fsr[1].bytes);
    EXPECT_FALSE(fsr4_present());
    // Requests are counted here so that only the second run's requests are compared below.
    size_t before = f.server.requests().size();

    f.serve_fsr4(f.fsr[2], f.fsr[2].bytes);
    Task second;
    EXPECT_TRUE(fsr4_fetch(second));
    std::vector<std::string> asked = f.server.requests();
    // The count is cast to a signed type for iterator arithmetic. The slice must hold only the
    // third file, which shows the resumed run skips the two files it already has.
    EXPECT_EQ(std::vector<std::string>(asked.begin() + long(before), asked.end()),
              (std::vector<std::string>{f.fsr4_url_path(f.fsr[2])}));
    EXPECT_EQ(log_of(second), (std::vector<std::string>{f.fsr4_intro()}));
    EXPECT_TRUE(fsr4_present());
}

// An old configuration file exists before the task runs. The test expects the task to rewrite it
// with the FSR setting that matches the build.
TEST(UpscalerDownload, TaskRewritesAnExistingConfiguration) {
    Download_Fixture f;
    for (const Fake_File& file : f.fsr) f.serve_fsr4(file, file.bytes);
    Settings s;
    s.graphics = 4;
    s.aa_fsr4 = s.aa_fsr = s.aa_taa = true;
    settings_replace(s);
    fs_write(f.cfg_path(), "# old\n");
    Task t;
    fsr4_task(t);
    EXPECT_FALSE(t.failed.load());
    EXPECT_EQ(log_of(t), (std::vector<std::string>{
        f.fsr4_intro(),
        "FSR 4: AMD FidelityFX SDK 2.4.0 DLLs in " + fsr4_dir() + " (AMD's license: license.md there)"}));
    EXPECT_EQ(t.status, "FSR 4 ready");
    EXPECT_FLOAT_EQ(t.progress, 1.0f);
    std::string cfg;
    fs_read(f.cfg_path(), cfg);
    // FSR 4 is for a Windows game; a native Linux one keeps FSR 3.1.
    EXPECT_NE(cfg.find(upscaler_dlls_native ? "ZQR_FSR=4\n" : "ZQR_FSR=1\n"), std::string::npos) << cfg;
}

TEST(UpscalerDownload, DlssHalfFetchedSetResumes) {
    Download_Fixture f;
    f.serve_dlss(f.dlss[0], f.dlss[0].bytes);
    f.serve_dlss(f.dlss[1], f.dlss[1].bytes);
    // The second file is served but a different local copy is in place, and the third is not
    // served. The first run therefore requests all three and fails on the third.
    f.put_dlss(f.dlss[1], "stale header");
    Task first;
    EXPECT_FALSE(dlss_fetch(first, false, true));
    EXPECT_EQ(Download_Fixture::own_lines(first, "DLSS:"), (std::vector<std::string>{
        f.dlss_intro(),
        "DLSS: downloading lib/Windows_x86_64/rel/nvngx_dlss.dll failed.",
        "DLSS: not in this build (TAA instead): NVIDIA's files could not be fetched -- Build again to retry."}));
    EXPECT_EQ(first.status, "Downloading NVIDIA DLSS");
    size_t before = f.server.requests().size();
    // Three requests: the first file, the replacement for the stale second, and the failed third.
    EXPECT_EQ(before, 3u);

    f.serve_dlss(f.dlss[2], f.dlss[2].bytes);
    Task second;
    // The second run asks only for the third file, because the two fetched before now match.
    EXPECT_TRUE(dlss_fetch(second, false, true));
    std::vector<std::string> asked = f.server.requests();
    EXPECT_EQ(std::vector<std::string>(asked.begin() + long(before), asked.end()),
              (std::vector<std::string>{"/" + std::string(dlss_root) + f.dlss[2].remote}));
    EXPECT_EQ(log_of(second), (std::vector<std::string>{
        f.dlss_intro(),
        "DLSS: NVIDIA DLSS 310.9.16 in this build (NVIDIA's license: " + path_join({dlss_dir(), "LICENSE.txt"}) + ")"}));
    // Assumes `f.dlss` lists its files in the same order as `dlss_table()`.
    for (size_t i = 0; i < f.dlss.size(); i++)
        EXPECT_TRUE(dlss_check(path_join({dlss_dir(), f.dlss[i].name}), dlss_table()[i])) << f.dlss[i].name;
}

// A server that sends its headers (with the expected size) and then nothing more.
TEST(UpscalerDownload, StalledDownloadEnds) {
    // Uses the plain fixture because this server is the Python script below, not a file site.
    Upscaler_Fixture f;
    std::string script = path_join({f.dir.path, "stall.py"});
    // The script sends a Content-Length equal to the size of `fsr[0]`, flushes the headers, then
    // sleeps for an hour without sending a body. Binding to port 0 lets the system pick a free
    // port, which the script prints.
    fs_write(script,
             "import http.server, sys, time\n"
             "class Stall(http.server.BaseHTTPRequestHandler):\n"
             "    def do_GET(self):\n"
             "        self.send_response(200)\n"
             "        self.send_header('Content-Length', '" + std::to_string(f.fsr[0].bytes.size()) + "')\n"
             "        self.end_headers()\n"
             "        self.wfile.flush()\n"
             "        time.sleep(3600)\n"
             "server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Stall)\n"
             "server.daemon_threads = True\n"
             "print('Serving HTTP on 127.0.0.1 port %d' % server.server_address[1], flush=True)\n"
             "server.serve_forever()\n");
    Local_Server server;
    ASSERT_TRUE(server.start("", f.dir.path, script));
    upscaler_set_site(server.site());
    // The stall limit is set to one second so the test finishes quickly, although the log line
    // still says "a minute".
    upscaler_set_stall_seconds(1);
    Task t;
    EXPECT_FALSE(fsr4_fetch(t));
    EXPECT_EQ(log_of(t).back(), "FSR 4: downloading docs/license.md stalled (no data for a minute).");
    // A stalled download leaves no partial file behind.
    EXPECT_FALSE(file_exists(path_join({fsr4_dir(), "license.md.part"})));
}

// A server that offers far more than the table's size, with its size
// announced or as a chunked reply without one (which curl's --max-filesize
// does not bound): the download stops at the expected size instead of
// filling the disk, and the file already there stays.
TEST(UpscalerDownload, AFileLargerThanExpectedIsNotTaken) {
    for (bool chunked : {false, true}) {
        Upscaler_Fixture f;
        std::string script = path_join({f.dir.path, "large.py"});
        std::string sent = path_join({f.dir.path, "sent"});
        // The script offers 64 << 20 bytes in 64 KiB blocks. In the chunked run, each block is
        // prefixed with its size in hex ("10000" is 65536). A write that raises OSError means the
        // client hung up, and the script records "whole" or "cut" by writing a temporary file and
        // renaming it.
        fs_write(script,
                 "import http.server, os, sys\n"
                 "chunked = sys.argv[2] == '1'\n"
                 "class Large(http.server.BaseHTTPRequestHandler):\n"
                 "    protocol_version = 'HTTP/1.1'\n"
                 "    def do_GET(self):\n"
                 "        size = 64 << 20\n"
                 "        self.send_response(200)\n"
                 "        if chunked:\n"
                 "            self.send_header('Transfer-Encoding', 'chunked')\n"
                 "        else:\n"
                 "            self.send_header('Content-Length', str(size))\n"
                 "        self.send_header('Connection', 'close')\n"
                 "        self.end_headers()\n"
                 "        block, done = b'x' * 65536, 0\n"
                 "        if chunked:\n"
                 "            block = b'10000\\r\\n' + block + b'\\r\\n'\n"
                 "        try:\n"
                 "            while done < size:\n"
                 "                self.wfile.write(block)\n"
                 "                done += 65536\n"
                 "            if chunked:\n"
                 "                self.wfile.write(b'0\\r\\n\\r\\n')\n"
                 "            self.wfile.flush()\n"
                 "            result = 'whole'\n"
                 "        except OSError:\n"
                 "            result = 'cut'\n"
                 "        open(sys.argv[1] + '.tmp', 'w').write(result)\n"
                 "        os.replace(sys.argv[1] + '.tmp', sys.argv[1])\n"
                 "server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Large)\n"
                 "server.daemon_threads = True\n"
                 "print('Serving HTTP on 127.0.0.1 port %d' % server.server_address[1], flush=True)\n"
                 "server.serve_forever()\n");
        Local_Server server;
        // The joined quotes split the string into the script, the path of the result file and the
        // chunked flag, which the script reads as sys.argv[1] and sys.argv[2].
        ASSERT_TRUE(server.start("", f.dir.path, script + "' '" + sent + "' '" + (chunked ? "1" : "0")));
        upscaler_set_site(server.site());
        std::string old_file = path_join({fsr4_dir(), "license.md"});
        ASSERT_TRUE(fs_make_dirs(fsr4_dir()));
        // An existing license is written first so the test can check that an oversized download
        // does not replace it.
        ASSERT_TRUE(fs_write(old_file, "the license as it was"));
        Task t;
        EXPECT_FALSE(fsr4_fetch(t));
        EXPECT_EQ(log_of(t).back(), "FSR 4: docs/license.md is larger than the file expected: its download was "
                                    "stopped and nothing kept.")
            << (chunked ? "chunked" : "with its size");
        EXPECT_FALSE(file_exists(old_file + ".part"));
        std::string kept;
        EXPECT_TRUE(fs_read(old_file, kept));
        EXPECT_EQ(kept, "the license as it was");
        // The server learns that the client went away before the end (it
        // writes its finding whole, by rename, so a read never sees half).
        std::string result;
        // `fs_read` succeeds only after the rename has placed the result file, so the loop waits
        // until the server has finished writing its result.
        poll_until([&] { return fs_read(sent, result); });
        // "cut" means the server's writes failed before it had sent everything, because the client
        // stopped reading at the expected size.
        EXPECT_EQ(result, "cut") << (chunked ? "chunked" : "with its size");
    }
}
