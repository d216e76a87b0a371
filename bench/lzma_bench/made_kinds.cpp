/*
 * Builds benchmark inputs shaped like a game's files: CSV telemetry, JSON-line logs, BC1 texture
 * blocks and SQLite-style pages are drawn from a caller's generator, and UTF-16LE text is
 * converted from the machine's .mo catalogues. Each maker appends whole records until the string
 * reaches `size`, then cuts it to exactly `size` bytes, so the last record is usually partial.
 * utf16_messages alone may return less. The output depends on the exact order of draws from `rng`,
 * so moving any call to below or unit changes every byte after it. The database maker shares
 * helpers that build varints, serial-typed records and leaf pages.
 */
#include "bench/lzma_bench/made_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace lzma_kinds {

namespace {

// A whole number below n.
uint32_t below(bench::Rng& rng, uint32_t n) { return uint32_t(rng.next() % n); }
// A number in [0, 1).
double unit(bench::Rng& rng) { return double(rng.next() >> 11) / double(uint64_t(1) << 53); }

// Formats one record into a 512-byte stack buffer and appends it. snprintf returns the length it
// wanted, so a record over 511 characters is cut to 511, and an error (negative n) appends
// nothing.
template <typename... Args>
void appendf(std::string& out, const char* format, Args... args) {
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, format, args...);
    if (n > 0) out.append(buf, std::min(size_t(n), sizeof buf - 1));
}

}  // namespace

std::string csv_telemetry(size_t size, bench::Rng& rng) {
    // Indexed by Entity::state. A change of state draws only 0 to 4, so 5 ("dead") is reached only
    // once health is gone.
    static const char* const states[] = {"idle", "walk", "run", "attack", "flee", "dead"};
    struct Entity {
        double x, y, z, vx, vy, vz, yaw, ping;
        int hp, state;
    };
    // Forty entities, each starting on a 2000-by-2000 square centred on the origin, up to 50 high,
    // with a random heading in degrees, full health and state 0.
    std::vector<Entity> entities(40);
    for (Entity& e : entities) {
        e = {unit(rng) * 2000 - 1000, unit(rng) * 2000 - 1000, unit(rng) * 50, 0, 0, 0, unit(rng) * 360,
             20 + unit(rng) * 60, 100, 0};
    }
    std::string out = "tick,time_s,entity,x,y,z,vx,vy,vz,yaw_deg,hp,state,ping_ms,fps\n";
    out.reserve(size + 256);
    double fps = 60;
    // Each tick is a sixtieth of a second, since time_s is tick / 60 and moves are velocity / 60.
    // Each tick writes one line per entity, and size is checked only between ticks.
    for (uint32_t tick = 0; out.size() < size; tick++) {
        // A random walk of at most one frame per second per tick, held between 30 and 144.
        fps = std::clamp(fps + (unit(rng) - 0.5) * 2, 30.0, 144.0);
        for (size_t i = 0; i < entities.size(); i++) {
            Entity& e = entities[i];
            // Entities change their mind now and then and move smoothly.
            if (below(rng, 50) == 0) e.state = e.hp <= 0 ? 5 : int(below(rng, 5));
            // States 0 and 5 stand still, state 1 moves at 1.4 units a second, and states 2 to 4
            // move at 5.5.
            double speed = e.state == 0 || e.state == 5 ? 0 : e.state == 1 ? 1.4 : 5.5;
            // Adding 360 before fmod keeps the heading in [0, 360) when the drift is negative,
            // e.g. 1 - 2.5 + 360 gives 358.5.
            e.yaw = std::fmod(e.yaw + (unit(rng) - 0.5) * 6 + 360, 360);
            e.vx = speed * std::cos(e.yaw * 0.0174533);
            e.vy = speed * std::sin(e.yaw * 0.0174533);
            e.vz = e.state == 5 ? 0 : (unit(rng) - 0.5) * 0.2;
            e.x += e.vx / 60;
            e.y += e.vy / 60;
            // Height is kept at or above 0, while horizontal position is unbounded.
            e.z = std::max(0.0, e.z + e.vz / 60);
            // Only attacking entities lose health: on one tick in eight they lose 0 to 14 points,
            // floored at 0.
            if (e.state == 3 && below(rng, 8) == 0) e.hp = std::max(0, e.hp - int(below(rng, 15)));
            // A dead entity returns with full health and state 0 on one tick in 600, about ten
            // seconds of ticks on average.
            if (e.hp <= 0 && below(rng, 600) == 0) e.hp = 100, e.state = 0;
            e.ping = std::clamp(e.ping + (unit(rng) - 0.5) * 3, 5.0, 250.0);
            // What a sensor reports: the true value and a little noise.
            const double sensed[9][2] = {{e.x, 0.01},  {e.y, 0.01},  {e.z, 0.01},   {e.vx, 0.05}, {e.vy, 0.05},
                                         {e.vz, 0.05}, {e.yaw, 0.5}, {e.ping, 2.0}, {fps, 1.0}};
            double v[9];
            // Each reading gets uniform noise of plus or minus half its second number. Health and
            // state are printed without noise.
            for (int k = 0; k < 9; k++) v[k] = sensed[k][0] + (unit(rng) - 0.5) * sensed[k][1];
            appendf(out, "%u,%.4f,npc_%03zu,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.2f,%d,%s,%.1f,%.1f\n", tick,
                    tick / 60.0, i, v[0], v[1], v[2], v[3], v[4], v[5], v[6], e.hp, states[e.state], v[7], v[8]);
        }
    }
    // Cuts the overshoot so the result is exactly size bytes.
    out.resize(size);
    return out;
}

std::string json_logs(size_t size, bench::Rng& rng) {
    // INFO is listed three times, so it is drawn half the time.
    static const char* const levels[] = {"DEBUG", "INFO", "INFO", "INFO", "WARN", "ERROR"};
    static const char* const folders[] = {"textures/terrain", "textures/props", "models/props", "models/characters",
                                           "audio/sfx", "audio/music", "shaders", "ui/icons"};
    static const char* const stems[] = {"rock", "crate", "barrel", "tree_oak", "grass", "wall_brick",
                                         "door", "lamp", "soldier", "villager", "footstep", "explosion"};
    // Parallel to folders: one index picks both a folder and its extension.
    static const char* const extensions[] = {".dds", ".dds", ".glb", ".glb", ".ogg", ".ogg", ".spv", ".png"};
    static const char* const actions[] = {"jump", "interact", "pickup", "attack", "reload", "open_menu"};
    std::string out;
    out.reserve(size + 512);
    uint64_t ms = 0;   // since 2025-03-01T00:00:00.000Z
    uint32_t frame = 0;
    while (out.size() < size) {
        // Each line comes 1 to 40 ms after the last. The frame advances by 0 to 2, so it can
        // repeat.
        ms += 1 + below(rng, 40);
        frame += below(rng, 3);
        uint64_t s = ms / 1000;
        char stamp[40];
        // The day counts from 1 and wraps after 28 days. The time of day comes from the running ms
        // count.
        std::snprintf(stamp, sizeof stamp, "2025-03-%02uT%02u:%02u:%02u.%03uZ", unsigned(1 + s / 86400 % 28),
                      unsigned(s / 3600 % 24), unsigned(s / 60 % 60), unsigned(s % 60), unsigned(ms % 1000));
        // 0 to 3 give asset loads (40%), 4 to 6 frame stats (30%), 7 and 8 player actions (20%),
        // and 9 budget warnings (10%).
        uint32_t kind = below(rng, 10);
        const char* level = levels[below(rng, 6)];
        unsigned thread = below(rng, 8);
        // The line's random fields, drawn in a fixed order.
        uint32_t a[4];
        double f[4];
        // All eight values, like level and thread, are drawn for every line whether used or not,
        // so every line takes the same number of draws.
        for (uint32_t& x : a) x = uint32_t(rng.next() >> 16);
        for (double& x : f) x = unit(rng);
        if (kind < 4) {
            uint32_t folder = a[0] % 8;
            // The size runs from 1024 to 1024 plus 4 MiB minus one.
            appendf(out,
                    "{\"ts\":\"%s\",\"level\":\"%s\",\"thread\":\"worker-%u\",\"component\":\"asset_loader\","
                    "\"event\":\"asset_loaded\",\"asset\":\"%s/%s_%02u%s\",\"bytes\":%u,\"ms\":%.3f,\"frame\":%u}\n",
                    stamp, level, thread, folders[folder], stems[a[1] % 12], a[2] % 40, extensions[folder],
                    1024 + a[3] % (4 << 20), f[0] * 40, frame);
        } else if (kind < 7) {
            appendf(out,
                    "{\"ts\":\"%s\",\"level\":\"INFO\",\"thread\":\"main\",\"component\":\"renderer\","
                    "\"event\":\"frame_stats\",\"frame\":%u,\"cpu_ms\":%.2f,\"gpu_ms\":%.2f,\"draw_calls\":%u,"
                    "\"triangles\":%u}\n",
                    stamp, frame, 4 + f[0] * 6, 5 + f[1] * 8, 800 + a[0] % 900, 400000 + a[1] % 600000);
        } else if (kind < 9) {
            appendf(out,
                    "{\"ts\":\"%s\",\"level\":\"%s\",\"thread\":\"net\",\"component\":\"session\","
                    "\"event\":\"player_action\",\"player\":\"p%05u\",\"action\":\"%s\",\"pos\":[%.2f,%.2f,%.2f],"
                    "\"rtt_ms\":%.1f}\n",
                    stamp, level, a[0] % 64, actions[a[1] % 6], f[0] * 2000 - 1000, f[1] * 2000 - 1000, f[2] * 40,
                    10 + f[3] * 90);
        } else {
            // The budget is 1024 or 2048, chosen by the low bit of a[0].
            appendf(out,
                    "{\"ts\":\"%s\",\"level\":\"WARN\",\"thread\":\"streamer\",\"component\":\"texture_streamer\","
                    "\"event\":\"budget_exceeded\",\"budget_mb\":%u,\"used_mb\":%.1f,\"evicted\":%u}\n",
                    stamp, 1024u << (a[0] % 2), 1024 + f[0] * 700, a[1] % 120);
        }
    }
    out.resize(size);
    return out;
}

// Each texture is 256 by 256 blocks, 524288 bytes. The pattern cycles by texture number, and each
// texture draws its own phase and tint first.
std::string bc1_textures(size_t size, bench::Rng& rng) {
    std::string out;
    out.reserve(size + 8);
    struct Rgb {
        int r, g, b;
    };
    // Packs 5, 6 and 5 bits, e.g. (255, 128, 0) gives 31 << 11 | 32 << 5 = 0xFC00.
    auto to565 = [](Rgb c) {
        return uint16_t((std::clamp(c.r, 0, 255) >> 3) << 11 | (std::clamp(c.g, 0, 255) >> 2) << 5 |
                        (std::clamp(c.b, 0, 255) >> 3));
    };
    // Widens back to 0..255, e.g. 0xFC00 gives (255, 129, 0).
    auto from565 = [](uint16_t v) {
        return Rgb{(v >> 11) * 255 / 31, ((v >> 5) & 63) * 255 / 63, (v & 31) * 255 / 31};
    };
    for (int k = 0; out.size() < size; k++) {
        int pattern = k % 5;
        double phase = unit(rng) * 6.28;
        Rgb tint{int(below(rng, 60)), int(below(rng, 60)), int(below(rng, 60))};
        // Every call draws its noise from rng, so pixels must be made in the fixed block order
        // below to keep the bytes the same for a seed.
        auto pixel = [&](int x, int y) {
            int n = int(below(rng, 24)) - 12;
            switch (pattern) {
                case 0: {   // bricks and mortar
                    bool mortar = y % 32 < 3 || (x + (y / 32) % 2 * 32) % 64 < 3;
                    int base = mortar ? 170 : 120 + (x / 64 * 7 + y / 32 * 13) % 40;
                    return Rgb{base + n + tint.r / 2, base / 2 + n, base / 3 + n / 2};
                }
                case 1:   // a gradient
                    return Rgb{x / 4 + n / 4, y / 4 + n / 4, (x + y) / 8 + tint.b};
                case 2: {   // waved stone
                    int v = 110 + int(40 * std::sin(x * 0.05 + phase) * std::cos(y * 0.03)) + n;
                    return Rgb{v, v, v + 15};
                }
                case 3: {   // rings
                    double d = std::hypot(x - 512.0, y - 512.0);
                    int v = 128 + int(90 * std::sin(d * 0.09 + phase));
                    return Rgb{v + tint.r + n / 2, v / 2 + tint.g, 255 - v + n / 2};
                }
                default: {   // grass: green noise over a slow wave
                    int v = int(30 * std::sin(x * 0.01 + phase) + 30 * std::cos(y * 0.013));
                    return Rgb{40 + v / 2 + n, 110 + v + 2 * n, 30 + n / 2};
                }
            }
        };
        // Blocks are 4 by 4, row-major over the 1024-square texture. Pixel i of a block sits at
        // column i % 4, row i / 4.
        for (int by = 0; by < 1024; by += 4) {
            for (int bx = 0; bx < 1024; bx += 4) {
                Rgb px[16];
                int lo = 0, hi = 0;
                for (int i = 0; i < 16; i++) {
                    px[i] = pixel(bx + i % 4, by + i / 4);
                    // Green weighs most. The darkest and brightest pixels become the two end
                    // colours.
                    auto luma = [](Rgb c) { return 2 * c.r + 5 * c.g + c.b; };
                    if (luma(px[i]) < luma(px[lo])) lo = i;
                    if (luma(px[i]) > luma(px[hi])) hi = i;
                }
                uint16_t c0 = to565(px[hi]), c1 = to565(px[lo]);
                // Keeping c0 above c1 selects BC1's four-colour mode. When the two are equal,
                // every index stays 0, meaning c0.
                if (c0 < c1) std::swap(c0, c1);
                uint32_t indices = 0;
                if (c0 != c1) {
                    Rgb a = from565(c0), b = from565(c1);
                    // In index order: the two ends, then the colours one third and two thirds of
                    // the way from a to b.
                    Rgb palette[4] = {a, b, {(2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3},
                                      {(a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3}};
                    for (int i = 0; i < 16; i++) {
                        int best = 0, best_d = 1 << 30;
                        for (int j = 0; j < 4; j++) {
                            int dr = px[i].r - palette[j].r, dg = px[i].g - palette[j].g, db = px[i].b - palette[j].b;
                            int d = dr * dr + dg * dg + db * db;
                            // The strict comparison keeps the lower index on a tie.
                            if (d < best_d) best = j, best_d = d;
                        }
                        indices |= uint32_t(best) << (2 * i);
                    }
                }
                // Little-endian: c0, c1, then the 32-bit indices, with pixel i in bits 2i and
                // 2i+1.
                char block[8] = {char(c0), char(c0 >> 8), char(c1), char(c1 >> 8), char(indices), char(indices >> 8),
                                 char(indices >> 16), char(indices >> 24)};
                out.append(block, 8);
            }
        }
    }
    out.resize(size);
    return out;
}

namespace {

// SQLite's variable-length integer: 7 bits a byte, most significant first,
// the high bit set on every byte but the last.
void put_varint(std::string& out, uint64_t v) {
    // Groups are gathered low first and written high first. E.g. 300 is 2 × 128 + 44, so it comes
    // out as 0x82 0x2C. Zero gives the single byte 0x00.
    char bytes[10];
    int n = 0;
    do {
        bytes[n++] = char(v & 0x7F);
        v >>= 7;
    } while (v);
    for (int i = n - 1; i >= 0; i--) out.push_back(char(bytes[i] | (i ? 0x80 : 0)));
}

// Writes the low `bytes` bytes of v, most significant first. A negative value keeps its
// two's-complement low bytes.
void put_be(std::string& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) out.push_back(char(v >> (8 * i)));
}

// A record as it is built: each column's serial type, and the columns'
// bytes.
struct Record {
    std::string types, body;
};
void add_null(Record& r) { put_varint(r.types, 0); }
void add_int(Record& r, int64_t v) {
    if (v == 0 || v == 1) {
        // 0 and 1 take serial types 8 and 9 and no body bytes.
        put_varint(r.types, uint64_t(8 + v));   // the value is the type
        return;
    }
    // E.g. -200 needs 2 bytes: type 2 and body FF 38.
    int bytes = v >= -128 && v < 128 ? 1 : v >= -32768 && v < 32768 ? 2 : 4;
    put_varint(r.types, uint64_t(bytes));   // types 1, 2 and 4 are that many bytes
    put_be(r.body, uint64_t(v), bytes);
}
void add_real(Record& r, double v) {
    uint64_t bits;
    // Type 7 is the double's bits as 8 big-endian bytes.
    std::memcpy(&bits, &v, 8);
    put_varint(r.types, 7);
    put_be(r.body, bits, 8);
}
void add_text(Record& r, const std::string& v) {
    // Text of n bytes has type 13 + 2n, e.g. 35 for an 11-byte name.
    put_varint(r.types, 13 + 2 * v.size());
    r.body += v;
}
// The record's bytes: its header's size, the types, the body.
std::string record_bytes(const Record& r) {
    std::string out;
    // The header size counts its own varint, which is one byte while the types take under 127
    // bytes, as they do here.
    put_varint(out, r.types.size() + 1);
    return out + r.types + r.body;
}

// A B-tree leaf page of `page` bytes (flag 0x0D for a table, 0x0A for an
// index) filled with the cells `next` gives, until one no longer fits; the
// cell that did not fit is kept in `pending` for the next page.
template <typename Next>
std::string leaf_page(uint8_t flag, size_t page, std::string& pending, Next next) {
    std::vector<std::string> cells;
    // Counts the 8-byte header plus each cell and its 2-byte pointer. E.g. 60-byte cells fit 65 to
    // a page: 8 + 65 × 62 = 4038, and a 66th would need 4100.
    size_t used = 8;
    for (;;) {
        std::string cell = pending.empty() ? next() : std::move(pending);
        // A moved-from string is in an unspecified state, so clearing it marks that no cell is
        // carried. Cells are never empty, since each starts with a varint.
        pending.clear();
        if (used + 2 + cell.size() > page) {
            pending = std::move(cell);
            break;
        }
        used += 2 + cell.size();
        cells.push_back(std::move(cell));
    }
    std::string p(page, '\0');
    size_t content = page;
    // Cells are stacked downward from the page's end. Pointer i at 8 + 2i holds each cell's
    // big-endian offset, and the last offset becomes the content start.
    for (size_t i = 0; i < cells.size(); i++) {
        content -= cells[i].size();
        std::memcpy(p.data() + content, cells[i].data(), cells[i].size());
        p[8 + 2 * i] = char(content >> 8);
        p[9 + 2 * i] = char(content);
    }
    // The first freeblock (bytes 1 and 2) and the fragmented count (byte 7) stay zero.
    p[0] = char(flag);
    p[3] = char(cells.size() >> 8);
    p[4] = char(cells.size());
    p[5] = char(content >> 8);
    p[6] = char(content);
    return p;
}

}  // namespace

std::string page_database(size_t size, bench::Rng& rng) {
    static const char* const adjectives[] = {"Rusty", "Ancient", "Gleaming", "Cracked", "Enchanted", "Heavy",
                                             "Light", "Cursed", "Blessed", "Iron", "Golden", "Wooden"};
    static const char* const nouns[] = {"Sword", "Shield", "Helmet", "Potion", "Ring", "Amulet",
                                        "Bow", "Arrow", "Key", "Scroll", "Gem", "Boots"};
    static const char* const categories[] = {"weapon", "armor", "consumable", "jewelry", "quest", "material"};
    const size_t page = 4096;
    std::string out(page, '\0');
    // Page one holds the magic string with its NUL, the page size at 16 and 17, versions at 18 and
    // 19, and payload fractions 64, 32, 32 at 21 to 23. Every other byte is zero.
    std::memcpy(out.data(), "SQLite format 3", 16);
    out[16] = 0x10, out[17] = 0;   // 4096-byte pages
    out[18] = out[19] = 1;
    out[21] = 64, out[22] = 32, out[23] = 32;
    int64_t item_id = 0, event_id = 0;
    double time = 0;
    // One carried cell per tree, so a cell that misses a page opens that tree's next page.
    std::string items_left, events_left, index_left;
    auto item = [&] {
        item_id++;
        const char* adjective = adjectives[below(rng, 12)];
        std::string name = std::string(adjective) + " " + nouns[below(rng, 12)];
        Record rec;
        add_null(rec);
        add_text(rec, name);
        add_text(rec, categories[below(rng, 6)]);
        // Price 0 to 499.99, then a value 0 to 49.875 in eighths.
        add_real(rec, double(below(rng, 50000)) / 100);
        add_real(rec, double(below(rng, 400)) / 8);
        add_int(rec, 1 + below(rng, 99));
        add_int(rec, below(rng, 5));
        std::string r = record_bytes(rec);
        std::string cell;
        // A table leaf cell holds the payload size, the rowid, then the record.
        put_varint(cell, r.size());
        put_varint(cell, uint64_t(item_id));
        return cell + r;
    };
    auto event = [&] {
        event_id++;
        time += unit(rng) * 2;
        Record rec;
        add_null(rec);
        add_real(rec, time);
        add_int(rec, below(rng, 12));
        add_int(rec, 1000 + below(rng, 64));
        add_real(rec, unit(rng) * 4096 - 2048);
        add_real(rec, unit(rng) * 4096 - 2048);
        add_real(rec, unit(rng) * 64);
        // One event in three stores a number below 100000. The rest store 1, which takes no body
        // byte.
        add_int(rec, below(rng, 3) == 0 ? int64_t(below(rng, 100000)) : 1);
        std::string r = record_bytes(rec);
        std::string cell;
        put_varint(cell, r.size());
        put_varint(cell, uint64_t(event_id));
        return cell + r;
    };
    auto index_entry = [&] {
        // An index on the events' player: (player, rowid), in key order.
        int64_t rowid = 1 + int64_t(below(rng, uint32_t(std::max<int64_t>(1, event_id))));
        Record rec;
        add_int(rec, 1000 + below(rng, 64));
        add_int(rec, rowid);
        std::string r = record_bytes(rec);
        std::string cell;
        // An index leaf cell has no rowid of its own, only the payload size and the record.
        put_varint(cell, r.size());
        return cell + r;
    };
    // Pages come in the runs that inserts into three trees leave.
    while (out.size() < size) {
        // A run is 1 to 8 pages of one tree: items for 2 draws in 8, events for 5, the index for
        // 1.
        uint32_t run = 1 + below(rng, 8);
        uint32_t which = below(rng, 8);
        for (uint32_t i = 0; i < run && out.size() < size; i++) {
            if (which < 2) out += leaf_page(0x0D, page, items_left, item);
            else if (which < 7) out += leaf_page(0x0D, page, events_left, event);
            else out += leaf_page(0x0A, page, index_left, index_entry);
        }
    }
    out.resize(size);
    return out;
}

namespace {

// UTF-8 to UTF-16LE, appended; a byte that starts no valid sequence is
// taken as Latin-1.
void append_utf16(std::string& out, const char* s, size_t n) {
    auto put = [&](uint32_t u) {
        out.push_back(char(u & 0xFF));
        out.push_back(char(u >> 8));
    };
    for (size_t i = 0; i < n;) {
        auto c = uint8_t(s[i]);
        uint32_t u = c;
        size_t more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // The sequence must end within n, leads from 0xF8 are refused, and each continuation byte
        // must be 10xxxxxx. Otherwise the lead goes out alone, e.g. a lone 0xE9 as U+00E9.
        bool ok = more > 0 && i + more < n && c < 0xF8;
        for (size_t k = 1; ok && k <= more; k++) ok = (uint8_t(s[i + k]) & 0xC0) == 0x80;
        if (ok) {
            // 0x3F >> more keeps the lead's 5, 4 or 3 payload bits, e.g. C3 A9 gives 0x03 << 6 |
            // 0x29 = 0xE9.
            u = c & (0x3F >> more);
            for (size_t k = 1; k <= more; k++) u = u << 6 | (uint8_t(s[i + k]) & 0x3F);
            i += more + 1;
        } else {
            i++;
        }
        // E.g. U+1F600 leaves 0xF600, which gives 0xD83D and then 0xDE00.
        if (u >= 0x10000) {
            u -= 0x10000;
            put(0xD800 + (u >> 10));
            put(0xDC00 + (u & 0x3FF));
        } else {
            put(u);
        }
    }
}

uint32_t word_at(const std::string& b, size_t at, bool swap) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    // Reads in host order and swaps when the catalogue's order differs. Callers must keep at + 4
    // within b.
    return swap ? __builtin_bswap32(v) : v;
}

}  // namespace

std::string utf16_messages(size_t size) {
    std::vector<bench::fs::path> catalogues;
    std::error_code ec;
    // Errors go to ec, so an absent or unreadable folder ends the walk instead of throwing.
    for (bench::fs::recursive_directory_iterator it("/usr/share/locale", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_regular_file(type_ec) && it->path().extension() == ".mo") catalogues.push_back(it->path());
    }
    // Directory order is unspecified, so sorting makes the sequence repeatable.
    std::sort(catalogues.begin(), catalogues.end());
    std::string out, b;
    for (const bench::fs::path& p : catalogues) {
        if (out.size() >= size) break;
        if (!bench::read_file(p, b) || b.size() < 28) continue;
        uint32_t magic = word_at(b, 0, false);
        // The two values are one word seen in either byte order. Any other value skips the file.
        if (magic != 0x950412DEu && magic != 0xDE120495u) continue;
        bool swap = magic == 0xDE120495u;
        // Word 8 is the number of strings, and word 16 the offset of the translations' table of
        // (length, offset) pairs.
        uint32_t count = word_at(b, 8, swap), table = word_at(b, 16, swap);
        // Entry 0 is the catalogue's own header, not a message.
        for (uint32_t i = 1; i < count && out.size() < size; i++) {
            size_t at = size_t(table) + 8 * size_t(i);
            if (at + 8 > b.size()) break;
            uint32_t length = word_at(b, at, swap), offset = word_at(b, at + 4, swap);
            // Written as length > size - offset so the sum cannot wrap. A bad entry ends this
            // catalogue.
            if (offset > b.size() || length > b.size() - offset) break;
            append_utf16(out, b.data() + offset, length);
            append_utf16(out, "\n", 1);
        }
    }
    // Trimmed only when over. With too few messages, the result is shorter than size, possibly
    // empty.
    if (out.size() > size) out.resize(size);
    return out;
}

}  // namespace lzma_kinds
