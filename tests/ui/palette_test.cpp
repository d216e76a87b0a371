// The interface's palette: every role of text reads 4.5:1 at least on every
// colour each surface can show behind it. The table is printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "launcher/ui/palette.h"
#include "tests/ui/text_contrast.h"

namespace {

// Names in Text_Role order, so role_names[r] labels ink[r]; they head the printed table's columns
// and name the role in each failure message.
constexpr const char* role_names[text_role_count] = {"ordinary", "hint",    "greyed",       "warning", "error",
                                                     "success",  "link",    "hovered link", "emphasis"};

// For each surface, each role's ink is measured against every ground that surface lists, and only
// the lowest ratio is kept and printed. Greyed text is measured against greyed_grounds when the
// surface has any, and against the ordinary grounds otherwise.
TEST(Palette, EveryRoleReadsOnEveryGroundOfEverySurface) {
    std::printf("%-10s", "");
    for (const char* r : role_names) std::printf(" %-14s", r);
    std::printf("\n");
    for (int s = 0; s < surface_count; ++s) {
        const Surface_Palette& p = surface_palette(Surface(s));
        ASSERT_FALSE(p.grounds.empty()) << p.name;
        std::printf("%-10s", std::string(p.name).c_str());
        for (int r = 0; r < text_role_count; ++r) {
            const bool greyed = Text_Role(r) == Text_Role::Greyed && !p.greyed_grounds.empty();
            const std::span<const uint32_t> grounds = greyed ? p.greyed_grounds : p.grounds;
            // Starts above the 4.5 the test requires, so any ground whose ratio is lower replaces
            // it, and worst_ground records which ground gave the lowest ratio for the failure
            // message.
            double worst = 99;
            uint32_t worst_ground = 0;
            for (uint32_t g : grounds) {
                if (contrast(p.ink[r], g) < worst) {
                    worst = contrast(p.ink[r], g);
                    worst_ground = g;
                }
            }
            std::printf(" %s %-6.2f", hex(p.ink[r]).c_str(), worst);
            EXPECT_GE(worst, 4.5) << role_names[r] << " " << hex(p.ink[r]) << " on the " << p.name << " at "
                                  << hex(worst_ground);
        }
        std::printf("\n");
    }
}

}  // namespace
