#include "launcher/ui/palette.h"

#include "engine/kt_render/draw_list.h"

namespace {

struct Rgb {
    float r, g, b;
};

constexpr uint32_t to_rrggbb(Rgb c) {
    auto byte = [](float v) { return uint32_t(v * 255.0f + 0.5f); };
    return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

constexpr Rgb from_rrggbb(uint32_t c) {
    return {float(c >> 16) / 255.0f, float(c >> 8 & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f};
}

// `tint` laid over `seen` by `amount`.
constexpr uint32_t over(Rgb seen, Rgb tint, float amount) {
    return to_rrggbb({seen.r + (tint.r - seen.r) * amount, seen.g + (tint.g - seen.g) * amount,
                      seen.b + (tint.b - seen.b) * amount});
}

// Black at `alpha` over a colour.
constexpr uint32_t shaded(uint32_t c, uint8_t alpha) {
    const Rgb f = from_rrggbb(c);
    return over(f, {0, 0, 0}, float(alpha) / 255.0f);
}

// The background pass's picture (background.frag) mixes these two by its
// noise, which stays within 0 .. 0.9375 of the way; blurring only narrows
// that. Every face drawn over it lies between what it makes of the two ends.
constexpr Rgb noise_light{0.86f, 0.90f, 0.96f};
constexpr Rgb noise_far{0.62f, 0.72f, 0.86f};
constexpr float noise_reach = 0.9375f;
constexpr Rgb noise_dark{noise_light.r + (noise_far.r - noise_light.r) * noise_reach,
                         noise_light.g + (noise_far.g - noise_light.g) * noise_reach,
                         noise_light.b + (noise_far.b - noise_light.b) * noise_reach};
constexpr Rgb white{1, 1, 1};
// The veil is a fill of white at this alpha.
constexpr float veil_amount = float(uint8_t(veil_white * 255.0f + 0.5f)) / 255.0f;
constexpr Rgb dialog_rgb{dialog_tint[0], dialog_tint[1], dialog_tint[2]};
constexpr float dialog_amount = panel_tint_mix * dialog_tint[3];

constexpr uint32_t window_grounds[] = {face_window};
constexpr uint32_t veil_grounds[] = {over(noise_light, white, veil_amount), over(noise_dark, white, veil_amount)};
constexpr uint32_t panel_grounds[] = {face_panel,
                                      face_white,
                                      over(noise_light, from_rrggbb(face_panel), panel_tint_mix),
                                      over(noise_dark, from_rrggbb(face_panel), panel_tint_mix),
                                      over(noise_light, white, panel_tint_mix),
                                      over(noise_dark, white, panel_tint_mix)};
constexpr uint32_t dialog_grounds[] = {over(noise_light, dialog_rgb, dialog_amount),
                                       over(noise_dark, dialog_rgb, dialog_amount)};
constexpr uint32_t dropdown_grounds[] = {face_plain,
                                         face_plain_hovered,
                                         face_plain_pressed,
                                         face_list,
                                         shaded(face_list, list_current_alpha),
                                         shaded(face_list, list_hovered_alpha)};
// A greyed drop-down's box, and the rows of a list that cannot be chosen
// (never under the pointer's highlight).
constexpr uint32_t dropdown_greyed[] = {face_greyed, face_list, shaded(face_list, list_current_alpha)};
constexpr uint32_t button_grounds[] = {face_plain, face_plain_hovered, face_plain_pressed};
constexpr uint32_t button_greyed[] = {face_greyed};
constexpr uint32_t accent_grounds[] = {face_accent, face_accent_hovered, face_accent_pressed,
                                       face_go,     face_go_hovered,     face_go_pressed};
constexpr uint32_t accent_greyed[] = {face_greyed_accent};
constexpr uint32_t tooltip_grounds[] = {face_list};

// Ordinary, hint, greyed, warning, error, success, link, hovered link,
// emphasis. On the light faces the colours the interface always had; the
// greyed text darker than it was (#A0A0A0 read 2.3:1 to 2.5:1).
constexpr std::array<uint32_t, text_role_count> light_inks = {0x1B1B1B, 0x606060, 0x6C6C6C, 0x9D5D00, 0xC42B1C,
                                                             0x0F7B0F, 0x005FB8, 0x196EBF, 0x005FB8};

const Surface_Palette palettes[surface_count] = {
    {"window", window_grounds, {}, light_inks},
    // The veil at its darkest (#DCE5F2) leaves the hint 4.9:1; the warning,
    // error, success and hovered link colours of the light faces fall to
    // 4.1:1 to 4.5:1 there, and are drawn darker.
    {"veil",
     veil_grounds,
     {},
     {0x1B1B1B, 0x606060, 0x646464, 0x8A5200, 0xC02A1B, 0x0E750E, 0x005FB8, 0x1766B2, 0x005FB8}},
    {"panel", panel_grounds, {}, light_inks},
    // The tinted face is a mid blue (#8BACD8 to #98B6DD): every colour
    // but the body text's is drawn far darker there.
    {"dialog",
     dialog_grounds,
     {},
     {0x1B1B1B, 0x333333, 0x3D3D3D, 0x5A3500, 0x771A11, 0x053F05, 0x00336B, 0x002552, 0x00336B}},
    // The list's highlighted row (#EBEBEB) takes the warning and the
    // hovered link darker.
    {"drop-down", dropdown_grounds, dropdown_greyed,
     {0x1B1B1B, 0x606060, 0x6C6C6C, 0x995A00, 0xC42B1C, 0x0F7B0F, 0x005FB8, 0x186AB9, 0x005FB8}},
    {"button", button_grounds, button_greyed, light_inks},
    // White on every fill; a greyed button's label dark on its grey fill.
    {"accent", accent_grounds, accent_greyed,
     {0xFFFFFF, 0xFFFFFF, 0x525252, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
    {"tooltip", tooltip_grounds, {}, light_inks},
};

}  // namespace

const Surface_Palette& surface_palette(Surface s) { return palettes[int(s)]; }

Surface surface_drawn(Surface s, bool background_effect) {
    if (background_effect) return s;
    if (s == Surface::Veil) return Surface::Window;
    if (s == Surface::Dialog) return Surface::Panel;
    return s;
}

uint32_t ink_colour(Ink ink, bool background_effect) {
    return colour_rgb(surface_palette(surface_drawn(ink.on, background_effect)).ink[int(ink.role)]);
}
