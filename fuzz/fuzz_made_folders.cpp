// made_folders.txt from any bytes, "@D" standing for the data folder and
// "@G" for the game folder (so that entries in the launcher's own places
// come up): every entry the launcher would act on is one of its own places,
// below the work folder; a name it gives a new folder beside the player's
// own "hardmode.new" and "hardmode.old" is free or its own entry's; what a
// settle leaves alone it names in one line each (the first few, then one
// line that counts the rest), and a second settle of the same record names
// nothing again (nor keeps more than that record's worth
// of what it named); and a record it rewrites for a new entry keeps every
// line it read. This process holds no folder, so a settle changes nothing
// on the disk.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "fuzz/fuzz_folder.h"
#include "launcher/core/made_folders.h"
#include "launcher/core/parse_int.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "launcher/core/task.h"

namespace {

std::string root, game;

bool inside_root(const std::string& path) {
    std::string clean = path_clean(path);
    return clean.size() > root.size() + 1 && clean.compare(0, root.size(), root) == 0 && is_separator(clean[root.size()]);
}

std::string replaced(std::string_view in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '@' && i + 1 < in.size() && (in[i + 1] == 'D' || in[i + 1] == 'G')) {
            out += in[i + 1] == 'D' ? data_dir() : game;
            ++i;
        } else {
            out += in[i];
        }
    }
    return out;
}

// The lines a record holds besides its comments.
size_t entry_lines(std::string_view text) {
    size_t n = 0;
    for (std::string_view line : split_lines(text)) n += !line.empty() && line.front() != '#';
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    root = path_clean(fuzz_folder("made_folders"));
    env_set("LOCALAPPDATA", root);
    paths_init();
    game = path_join({root, "game"});
    settings_edit([](Settings& s) { s.game_dir = game; });
    for (const std::string& dir : {data_path({"mod_src", "hardmode"}), data_path({"mod_src", "hardmode.new"}),
                                   data_path({"mod_src", "hardmode.old"}), data_path({"button_icons"}), data_path({"hd"}),
                                   path_join({game, "amber_data_hd", "hd_textures"}), path_join({game, "amber_data"})})
        fs_make_dirs(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = replaced(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string record = data_path({made_folders_file});
    remove_path(record);
    for (const std::string& bad : {record + ".bad", record + ".bad-2"}) remove_path(bad);
    if (!fs_write(record, text)) std::abort();

    size_t acted_on = 0;
    const std::vector<Made_Folder> list = made_list();
    for (const Made_Folder& m : list) {
        if (!inside_root(m.path) || !inside_root(m.target) || !made_trusted(m)) std::abort();
        ++acted_on;
    }
    for (int round = 0; round < 2; ++round) {
        Task t;
        made_settle_all(t);
        int64_t left_alone = 0;
        for (const std::string& line : t.log) {
            if (line.empty() || line.find_first_of("\r\n") != std::string::npos) std::abort();
            left_alone += line.ends_with("it was left as it is.");
        }
        if (left_alone > made_named_foreign_limit) std::abort();
        if (round == 1 && !t.log.empty()) std::abort();
    }
    // A folder that stands where a new one is named is one of the
    // launcher's own entries, never the player's that a foreign line names.
    for (std::string_view suffix : {".new", ".old"}) {
        const std::string name = made_name(data_path({"mod_src", "hardmode"}), suffix);
        File_Info there;
        bool own = std::any_of(list.begin(), list.end(), [&](const Made_Folder& m) { return fs_same_name(m.path, name); });
        if (fs_stat(name, there) && there.exists && !own) std::abort();
    }
    const Made_Folder own{Made_Kind::Staging, data_path({"mod_src", "fuzz.new"}), data_path({"mod_src", "fuzz"}), {}};
    if (!made_record(own)) std::abort();
    std::string after;
    if (!fs_read(record, after)) std::abort();
    File_Info aside;
    if (fs_stat(record + ".bad", aside) && aside.exists) {
        // Set aside whole; the new record holds the new entry only.
        std::string kept;
        if (!fs_read(record + ".bad", kept) || kept != text || entry_lines(after) != 1) std::abort();
        return 0;
    }
    // Every line read is written back, and the new entry with them (unless
    // the record named the same folder already).
    if (text.find(own.path) == std::string::npos && entry_lines(after) != entry_lines(text) + 1) std::abort();
    if (made_list().size() < acted_on) std::abort();
    return 0;
}
