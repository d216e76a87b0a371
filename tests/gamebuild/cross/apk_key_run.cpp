// Loads or makes the APK signing key of the data folder that LOCALAPPDATA
// names, as an Android build does first, and prints the task's log: the
// program the key tests kill at each of its steps.
#include <cstdio>

#include "launcher/core/paths.h"
#include "launcher/core/task.h"
#include "launcher/gamebuild/apk.h"

int main() {
    paths_init();
    Task t;
    Apk_Key key;
    bool ok = apk_key(t, key);
    for (const std::string& line : t.log) std::printf("%s\n", line.c_str());
    return ok ? 0 : 1;
}
