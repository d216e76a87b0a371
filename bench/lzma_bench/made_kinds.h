// Contents of the kinds a game's files hold, made from a seed for
// lzma_bench: telemetry as CSV, logs as JSON lines, block-compressed
// textures, a database file of B-tree pages; and UTF-16 text from the
// machine's message catalogues. Each gives `size` bytes, the same bytes
// for the same seed.
#pragma once
#include <cstddef>
#include <string>

#include "bench/common/bench_tree.h"

namespace lzma_kinds {

// Per-tick telemetry of a few dozen entities: tick, time, entity, position,
// velocity and heading at three or four decimals, health, state, ping, fps.
std::string csv_telemetry(size_t size, bench::Rng& rng);

// JSON-lines game logs: a timestamp, level, thread and component, and an
// event with its own fields (asset names, sizes, timings, frame numbers).
std::string json_logs(size_t size, bench::Rng& rng);

// BC1 (DXT1) textures of 1024 x 1024 as a game ships them: 8-byte blocks of
// two RGB565 end colours and sixteen 2-bit indices, encoded from bricks,
// gradients, waved stone, rings and grass-like noise.
std::string bc1_textures(size_t size, bench::Rng& rng);

// A database file of 4 KiB pages laid out as SQLite's are: leaf pages of
// an item table (words, prices, counts), of an event table (times and
// coordinates as 8-byte floats, small integers) and of an index, each with
// its header, cell pointers and cells of varint-headed records packed from
// the page's end, and the free space between them zero.
std::string page_database(size_t size, bench::Rng& rng);

// UTF-16LE text: the translated messages of the .mo catalogues under
// /usr/share/locale, in path order, one a line; empty when there are none.
std::string utf16_messages(size_t size);

}  // namespace lzma_kinds
