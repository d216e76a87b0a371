// The interface's colours: the faces it draws, and the ink of every text.
// A text is drawn by its role (what it is to the player: an ordinary text,
// a hint, a greyed value, a warning, ...) on a surface (the window's face,
// a panel, the veil, a dialog's tinted face, a drop-down, ...); the surface
// gives each role its colour, chosen to read 4.5:1 at least on every colour
// that surface can show behind a text. A control that cannot be used now
// says so by its frame and fill; its text stays readable.
//
// Colours are written 0xRRGGBB here; colour_rgb packs them for the draw list.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

enum class Text_Role : uint8_t {
    Ordinary,
    Hint,           // second lines, notes, descriptions
    Greyed,         // what cannot be changed now (a value, a label)
    Warning,
    Error,
    Success,
    Link,
    Hovered_Link,
    Emphasis,       // the accent colour: section headings, a prompt
};
inline constexpr int text_role_count = 9;

enum class Surface : uint8_t {
    Window,     // the window's own face, where the background pass is off
    Veil,       // the background pass's picture seen through white
    Panel,      // a panel, plain or frosted; the plain dialog box
    Dialog,     // a dialog's tinted face over the background pass
    Dropdown,   // a drop-down's box and its open list
    Button,     // a plain button's face
    Accent,     // an accent or go button's fill, the edition badge
    Tooltip,
};
inline constexpr int surface_count = 8;

// What a text is drawn on, and what it is.
struct Ink {
    Surface on = Surface::Panel;
    Text_Role role = Text_Role::Ordinary;
};

struct Surface_Palette {
    std::string_view name;
    // Every colour the surface shows behind a text; where the background
    // pass shows through, its lightest and darkest.
    std::span<const uint32_t> grounds;
    // Where a greyed text sits on a face of its own (a greyed control's),
    // those faces; empty: the grounds above.
    std::span<const uint32_t> greyed_grounds;
    std::array<uint32_t, text_role_count> ink;
};
const Surface_Palette& surface_palette(Surface s);
// The surface a text is on as the window draws it now: without the
// background pass there is no veil (the window's face instead) and a
// dialog's face is plain white (as a panel).
Surface surface_drawn(Surface s, bool background_effect);
// The text's colour, packed for the draw list.
uint32_t ink_colour(Ink ink, bool background_effect);

// The faces of the widgets.
inline constexpr uint32_t face_accent = 0x005FB8;   // also a toggle that is on, a slider's fill
inline constexpr uint32_t face_accent_hovered = 0x196EBF;
inline constexpr uint32_t face_accent_pressed = 0x2878C3;
inline constexpr uint32_t face_accent_frame = 0x0050A0;
inline constexpr uint32_t face_go = 0x107C10;
inline constexpr uint32_t face_go_hovered = 0x198219;
inline constexpr uint32_t face_go_pressed = 0x228722;
inline constexpr uint32_t face_go_frame = 0x0A640A;
inline constexpr uint32_t face_plain = 0xFDFDFD;
inline constexpr uint32_t face_plain_hovered = 0xF6F6F6;
inline constexpr uint32_t face_plain_pressed = 0xF0F0F0;   // also a drop-down whose list is open
inline constexpr uint32_t face_plain_frame = 0xD5D5D5;
inline constexpr uint32_t face_plain_bottom = 0xBABABA;
// A greyed control: a plain one's frame and fill, an accent or go one's fill.
inline constexpr uint32_t face_greyed_frame = 0xE5E5E5;
inline constexpr uint32_t face_greyed = 0xF5F5F5;
inline constexpr uint32_t face_greyed_accent = 0xC7C7C7;
// The marks of a greyed control that are no text: a chevron, a knob, the
// dot of a check not finished.
inline constexpr uint32_t mark_greyed = 0xA0A0A0;
inline constexpr uint32_t face_list = 0xF9F9F9;   // a drop-down's list, a tooltip
// Rows of a drop-down's list: the current one, the one under the pointer
// (black at these alphas over the list).
inline constexpr uint8_t list_current_alpha = 8, list_hovered_alpha = 14;
inline constexpr uint32_t face_panel = 0xFBFBFB;
inline constexpr uint32_t face_white = 0xFFFFFF;
inline constexpr uint32_t face_window = 0xF3F3F3;   // also a plain dialog's footer band

// The background pass's faces. How much of a frosted box is its tint (the
// rest: the blurred picture behind it); the tint of a dialog's face, alpha
// last; how much white the veil lays over the picture.
inline constexpr float panel_tint_mix = 0.86f;
inline constexpr float dialog_tint[4] = {132.0f / 255.0f, 168.0f / 255.0f, 214.0f / 255.0f, 230.0f / 255.0f};
inline constexpr float veil_white = 0.62f;
