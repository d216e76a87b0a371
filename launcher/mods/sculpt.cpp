/*
 * Works out Body Sculpting's state for one character row and makes its settings text by running
 * the mod's batch file through the batch interpreter. sculpt_state gives the text the current
 * settings call for (empty when nothing is changed), and sculpt_applied gives the text recorded
 * with the last output, empty unless every output file is present. sculpt_answers and
 * sculpt_models gather the batch file's answers and the HD Models+ Ultimate list files, which
 * sculpt_make_txt then takes. The run starts at :CONTSCULPT and succeeds only when it stops at
 * :MODIFYMODEL.
 */
#include "launcher/mods/sculpt.h"

#include <algorithm>

#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/format.h"
#include "launcher/core/parse_int.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "launcher/core/task.h"
#include "launcher/mods/batch.h"
#include "launcher/mods/hd_models.h"
#include "launcher/mods/mod_tools.h"

// The data file in mod_src/sculpt stands for the whole import.
bool sculpt_imported() { return file_exists(data_path({"mod_src", "sculpt", sculpt_data_file})); }

static bool normal_hair(const Settings& s) {
    // The hair follows the HD Models+ variant chosen for character 0, by whether its label
    // contains "Normal Hair".
    return hdm_characters[0].variants[size_t(hdm_choice(s, 0))].label.find("Normal Hair") != std::string_view::npos;
}

std::string sculpt_state(const Settings& s, int row) {
    bool changed = false;
    for (size_t i = 0; i < sculpt_characters[row].sliders.size(); i++) {
        uint8_t v = s.sculpt[size_t(row)][i];
        // Slider values run 1 to 9 with 5 as the middle; 0 or anything above 9 counts as unset, so
        // a row of 5s and unset values gives "".
        if (v >= 1 && v <= 9 && v != 5) changed = true;
    }
    if (!changed) return {};
    std::string out = sculpt_text_of(s, row);
    // Row 0 adds the hair letter, so switching the hair variant alone changes its state: a text t
    // becomes t plus 'n' or 'h'.
    if (row == 0) out += normal_hair(s) ? 'n' : 'h';
    return out;
}

std::string sculpt_out_path(std::string_view id, std::string_view ext) {
    // For example id "abc" with ".trb" gives <data>/sculpt/out/chr/pc/abc/bin/abc.win32.trb.
    return data_path({"sculpt", "out", "chr", "pc", id, "bin", fmt("%s.win32%s", id, ext)});
}

std::string sculpt_applied(int row) {
    const Sculpt_Character& c = sculpt_characters[row];
    std::string text;
    if (!fs_read(data_path({"sculpt", "out", fmt("%s.txt", c.model)}), text)) return {};
    for (std::string_view id : {c.model, c.second_model})
        for (std::string_view ext : {".trb", ".imgb"})
            if (!file_exists(sculpt_out_path(id, ext))) return {};
    return std::string(trim_space(text));
}

std::map<std::string, std::string> sculpt_answers(const Settings& s, int row) {
    std::map<std::string, std::string> answers;
    const Sculpt_Character& c = sculpt_characters[row];
    for (size_t i = 0; i < c.sliders.size(); i++) {
        uint8_t v = s.sculpt[size_t(row)][i];
        // An unset or out-of-range value is answered as 5.
        answers[std::string(c.sliders[i].key)] = fmt("%d", v >= 1 && v <= 9 ? int(v) : 5);
    }
    // The hair question is answered for every row, not only row 0.
    answers["select the kestrel model with the (h)q hair or the (n)ormal hair"] = normal_hair(s) ? "n" : "h";
    return answers;
}

std::map<std::string, std::string> sculpt_models(int row, std::string_view folder) {
    std::map<std::string, std::string> files;
    std::vector<Dir_Entry> entries;
    if (!fs_list(folder, entries)) return files;
    for (const Dir_Entry& e : entries) {
        std::string low = ascii_lower(e.name);
        for (std::string_view list : sculpt_characters[row].ultimate_lists) {
            std::string text;
            // Names are matched lower-cased, so ultimate_lists must hold lower-case names; folders
            // and unreadable files are left out.
            if (low == list && !e.is_dir && fs_read(path_join({folder, e.name}), text)) files[low] = std::move(text);
        }
    }
    return files;
}

std::string sculpt_batch_too_large(std::string_view file) {
    // The limit shown is in whole MB, rounded down by the shift.
    return fmt("%s holds more than %d MB: not Body Sculpting's batch file", file, int(bat_file_max >> 20));
}

Sculpt_Txt sculpt_make_txt(int row, const std::map<std::string, std::string>& answers,
                           std::map<std::string, std::string> files, const std::atomic<uint8_t>* cancel) {
    const Sculpt_Character& c = sculpt_characters[row];
    const std::string path = data_path({"mod_src", "sculpt", c.batch_file});
    std::string text;
    if (!fs_read(path, text, nullptr, bat_file_max)) {
        File_Info info;
        // A read failure is told apart by size: a file over the limit gets the size message,
        // anything else "Cannot read".
        if (fs_stat(path, info) && info.size > bat_file_max)
            return {{}, sculpt_batch_too_large(c.batch_file) + " (import Body Sculpting again)."};
        return {{}, fmt("Cannot read %s (import Body Sculpting again).", c.batch_file)};
    }
    Bat_State st;
    st.lines = bat_lines(text);
    st.labels = bat_labels(st.lines);
    auto start = st.labels.find("contsculpt");
    if (start == st.labels.end()) return {{}, fmt("%s has no :CONTSCULPT", c.batch_file)};
    // The file's own "set file=..." lines before the start label name the
    // text its echoes go to.
    for (int i = 0; i + 1 < start->second; i++) {
        std::string_view t = trim_space(st.lines[size_t(i)]);
        if (ascii_lower(t.substr(0, 9)) == "set file=") st.vars["file"] = std::string(t.substr(9));
    }
    // errorlevel starts at "0", as for a fresh batch run.
    st.vars["errorlevel"] = "0";
    st.answers = answers;
    st.files = std::move(files);
    st.cancel = cancel;
    bat_run(st, start->second);
    if (!st.error.empty()) return {{}, fmt("%s: %s (is HD Models+ 4.1.7 imported?)", c.batch_file, st.error)};
    // A run that ends anywhere but :MODIFYMODEL yields no text, even without an error.
    if (st.end_label != "modifymodel")
        return {{}, fmt("%s's HD Models+ Ultimate model could not be sculpted (its .txt has no SCULPTING line: "
                        "HD Models+ older than the mod?).", c.name)};
    return {std::move(st.out), {}};
}
