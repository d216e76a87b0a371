/*
 * Tells the player only through the platform message box.
 */
#include "launcher/ui/message_window.h"

#include <string>

#include "engine/kt_system/window.h"

bool tell_player(std::string_view title, std::string_view text, Box_Kind kind) {
    return message_box(std::string(title), std::string(text), kind);
}
