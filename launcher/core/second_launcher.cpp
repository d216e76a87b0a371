/*
 * Builds the messages shown when a folder the launcher needs is held by someone else or cannot be
 * locked. Each message picks one case from the Folder_Holder: a launcher on this computer, a
 * launcher on another computer, an unreadable lock file, a named program, or else an unknown
 * holder. The helper predicates exclude each other, and each requires known, so an unknown holder
 * always reaches the final generic sentence. The data folder gets an English command-line line and
 * a box whose format strings pass through shown; the game folder gets a task's sentence.
 */
#include "launcher/core/second_launcher.h"

#include "launcher/core/format.h"
#include "launcher/core/i18n.h"

namespace {

// A lock file names a launcher on another computer: whether it still runs
// cannot be known from here, so the player is told which file it is, to
// delete once no launcher runs there.
bool elsewhere(const Folder_Holder& h) { return h.known && !h.who.unreadable && !h.who.host.empty(); }
// A lock file stands there that this user may not read.
bool unreadable(const Folder_Holder& h) { return h.known && h.who.unreadable; }
// Another program on this computer that the system names; a nameless one falls to the generic
// sentence.
bool a_program(const Folder_Holder& h) {
    return h.known && !h.who.unreadable && h.who.host.empty() && !h.who.same_program && !h.who.program.empty();
}

// "(process 1234)", or nothing.
std::string process_words(const Folder_Lock_Holder& who) {
    // A process number of zero or less is treated as unknown and left out of the text.
    if (who.process <= 0) return {};
    return fmt(" (process %d)", who.process);
}

}  // namespace

// Excludes an unreadable file and a file that names a host, so a lock file from another computer
// never counts here.
bool a_launcher_here(const Folder_Holder& h) {
    return h.known && !h.who.unreadable && h.who.host.empty() && h.who.same_program;
}

Folder_Holder folder_holder(std::string_view folder) {
    Folder_Holder h;
    // known is folder_lock_holder's own result; who keeps whatever that call filled in even when
    // it is false.
    h.known = folder_lock_holder(folder, h.who);
    return h;
}

// Cases are tried in a fixed order with one message each; the final return covers an unknown
// holder and a program with no name.
std::string data_folder_busy_line(std::string_view data_folder, const Folder_Holder& holder) {
    if (a_launcher_here(holder))
        return fmt("Quillmarsh: another launcher%s is already working in the data folder %s: try again once it has "
                   "finished.",
                   process_words(holder.who), data_folder);
    // Here the process number is printed as given, without the check that process_words makes.
    if (elsewhere(holder))
        return fmt("Quillmarsh: the data folder %s is held by a launcher on the computer %s (process %d), as its lock "
                   "file %s says. If no launcher runs there any more (it was stopped by a crash or a power cut, or "
                   "that computer was renamed), delete that file and start again.",
                   data_folder, holder.who.host, holder.who.process, holder.who.lock_file);
    if (unreadable(holder))
        return fmt("Quillmarsh: the data folder %s holds a lock file that this user may not read, %s, so another "
                   "launcher may be working there. If none runs, on this computer or another, delete that file and "
                   "start again.",
                   data_folder, holder.who.lock_file);
    if (a_program(holder))
        return fmt("Quillmarsh: the program %s%s is holding the data folder %s: try again once it has ended.",
                   holder.who.program, process_words(holder.who), data_folder);
    // Reached when the holder is not known, or is known but fits none of the cases above.
    return fmt("Quillmarsh: another program is holding the data folder %s (perhaps another launcher): try again once "
               "it has ended.",
               data_folder);
}

// Unlike the line, this box names the program only when a process number is also known; otherwise
// it uses the generic sentence.
std::string data_folder_busy_box(std::string_view data_folder, const Folder_Holder& holder) {
    if (a_launcher_here(holder))
        return std::string(
            shown("Quillmarsh is already running. Only one launcher at a time can work in its data folder."));
    if (elsewhere(holder))
        return fmt(shown("Quillmarsh cannot start: its lock file %s says that a launcher on the computer %s (process "
                         "%d) is working in its data folder. If no launcher runs there any more, delete that file and "
                         "start Quillmarsh again."),
                   holder.who.lock_file, holder.who.host, holder.who.process);
    if (unreadable(holder))
        return fmt(shown("Quillmarsh cannot start: its data folder holds a lock file that this user may not read, %s, "
                         "so another launcher may be working there. If none runs, on this computer or another, delete "
                         "that file and start Quillmarsh again."),
                   holder.who.lock_file);
    // A program without a positive process number falls through to the generic box.
    if (a_program(holder) && holder.who.process > 0)
        return fmt(shown("Quillmarsh cannot start: the program %s (process %d) is holding its data folder %s."),
                   holder.who.program, holder.who.process, data_folder);
    return fmt(shown("Quillmarsh cannot start: another program is holding its data folder %s."), data_folder);
}

// why is placed inside the parentheses exactly as given.
std::string data_folder_refused_line(std::string_view data_folder, std::string_view why) {
    return fmt("Quillmarsh: the data folder %s cannot be locked (%s), so another launcher could be working there "
               "too: this run leaves old compiler tests and unfinished folders there alone, and Clear Cache is off.",
               data_folder, why);
}

// Same case order and tests as data_folder_busy_line, worded for a task in the game folder.
std::string game_folder_busy_text(std::string_view folder, const Folder_Holder& holder) {
    if (a_launcher_here(holder))
        return fmt("Another launcher%s is working in the game folder %s: try again once it has finished.",
                   process_words(holder.who), folder);
    if (elsewhere(holder))
        return fmt("A launcher on the computer %s (process %d) is working in the game folder %s, as its lock file %s "
                   "says: try again once it has finished. If no launcher runs there any more, delete that file.",
                   holder.who.host, holder.who.process, folder, holder.who.lock_file);
    if (unreadable(holder))
        return fmt("The game folder %s holds a lock file that this user may not read, %s, so another launcher may be "
                   "working there. If none runs, on this computer or another, delete that file and try again.",
                   folder, holder.who.lock_file);
    if (a_program(holder))
        return fmt("The program %s%s is holding the game folder %s: try again once it has ended.", holder.who.program,
                   process_words(holder.who), folder);
    return fmt("Another program is holding the game folder %s (perhaps another launcher): try again once it has "
               "ended.",
               folder);
}

// Used when the folder cannot be locked at all, as opposed to being held by someone.
std::string game_folder_refused_text(std::string_view folder, std::string_view why) {
    return fmt("The game folder %s cannot be locked (%s), so another launcher could be working there too: nothing "
               "is written there.",
               folder, why);
}
