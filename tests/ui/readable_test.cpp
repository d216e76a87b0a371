// Every text of every state reads 4.5:1 at least on what is drawn behind
// it, greyed ones too, as the window draws it without its background pass
// (a driver without the launcher's shaders): plain panels, no veil, a white
// dialog. The frames are painted by the processor; each text's colour is
// read against the rows just above and below its glyphs.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "launcher/core/i18n.h"
#include "tests/ui/text_contrast.h"
#include "tests/ui/ui_harness.h"
#include "tests/ui/ui_walk.h"

namespace {

struct Low_Text {
    std::string where, text;
    uint32_t colour = 0, ground = 0;
    double ratio = 0;
};

TEST(Readable, EveryTextReadsOnWhatIsDrawnBehindIt) {
    i18n_init("");
    Language_Reset back;
    ASSERT_TRUE(language_set(0));
    Browser_Folder folder;
    std::vector<Low_Text> low;
    std::map<std::string, double> lowest;   // per state, for the log
    int read = 0;
    walk_every_state({1080, 760, 1.0f}, folder, "en", [&](Ui_Harness& h, const std::string& where, size_t first) {
        ren_render(h.renderer.backend, h.renderer.draw_list);
        const Fake_State& st = fake_state(h.renderer.backend);
        ASSERT_EQ(st.frame_width, h.app.width);
        auto rgb = [&st](int64_t x, int64_t y) {
            const uint8_t* p = &st.frame[(size_t(y) * size_t(st.frame_width) + size_t(x)) * 4];
            return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        };
        // The page under a dialog or an open list is dimmed or covered:
        // only what is drawn over it is read, and of that what its clip shows.
        std::vector<Text_Item> over;
        for (size_t i = first; i < h.app.ui.texts.size(); ++i) {
            const Text_Item& t = h.app.ui.texts[i];
            if (t.ink.x < t.clip.x + t.clip.w && t.clip.x < t.ink.x + t.ink.w && t.ink.y < t.clip.y + t.clip.h &&
                t.clip.y < t.ink.y + t.ink.h)
                over.push_back(t);
        }
        const std::string state = where.substr(0, where.find(" at "));
        for (const Text_Item& t : over) {
            // The glyphs whole inside their clip and the window, with room
            // for the ground above and below.
            const int64_t margin = 2;
            const Ui_Rect& k = t.ink;
            const Ui_Rect c{std::max<int64_t>(t.clip.x, 0), std::max<int64_t>(t.clip.y, 0),
                            std::min<int64_t>(t.clip.x + t.clip.w, h.app.width) - std::max<int64_t>(t.clip.x, 0),
                            std::min<int64_t>(t.clip.y + t.clip.h, h.app.height) - std::max<int64_t>(t.clip.y, 0)};
            const Text_Rows rows = text_rows(k, over, margin);
            if (k.w <= 0 || k.x < c.x || k.x + k.w > c.x + c.w || rows.top - margin < c.y ||
                rows.bottom + margin >= c.y + c.h)
                continue;
            const Text_Reading r = read_text(rgb, k, rows, margin, light_text(t));
            const double ratio = contrast(rrggbb(t.colour), r.ground);
            ++read;
            if (!lowest.count(state) || ratio < lowest[state]) lowest[state] = ratio;
            if (ratio < 4.5) low.push_back({where, t.text, rrggbb(t.colour), r.ground, ratio});
        }
    });
    for (const auto& [state, ratio] : lowest) std::printf("%s: lowest %.2f:1\n", state.c_str(), ratio);
    EXPECT_GT(read, 1000) << "too few texts read";
    for (const Low_Text& l : low) {
        ADD_FAILURE() << l.where << ": \"" << l.text << "\" " << hex(l.colour) << " on " << hex(l.ground) << ", "
                      << l.ratio << ":1";
    }
}

}  // namespace
