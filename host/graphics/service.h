// The host graphics service: device settings of the run, the entry being
// drawn and the end of an entry (its file and its place in the document).
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "abi/gfx.h"
#include "host/core/atomic_file.h"
#include "host/graphics/display_list.h"
#include "host/graphics/render.h"

namespace host::graphics {

// From the host options DEVICE (SVG, PNG, PDF), HSIZE and VSIZE (inches) and
// DPI (PNG only).
struct device_settings {
  device_kind kind = device_kind::svg;
  double width_in = 6.4, height_in = 4.8, dpi = 150;
  bool graphics = true;  // GRAPHICS option: NOGRAPHICS leaves no device destination
};
device_settings current_device_settings();

// Whether a device entry's list is compacted as it is drawn (display_list::
// compact_as_drawn); off by default, for the tests that read an entry's list
// as drawn; durvo turns it on, as nothing reads an entry before it ends.
void compact_entries_as_drawn(bool on);

// One graph being drawn.
struct open_entry {
  std::string library, catalog, name, description;
  std::vector<std::string> by_lines;
  display_list list;
};

// The entry the drawing calls draw into; null outside an entry.
open_entry* current_entry();

// Starts an entry in a catalogue: its name made unique there.
open_entry& begin_entry(std::string_view library, std::string_view catalog, std::string_view name,
                        std::string description, std::vector<std::string> by_lines);

// A graph written to its file, as the document keeps it.
struct written_graph {
  std::string device;  // the device's file extension
  std::string file;
  // An SVG file's text, which the HTML report puts inline (made with the file).
  made_text svg;
};

// Renders a scene to its file (entry `name`, ids prefixed with `id_prefix`),
// behind the run, and logs that it is written, or why it cannot be; the graph
// as the document keeps it in `out`. False when it cannot be written.
bool render_to_file(std::shared_ptr<const scene> s, const device_settings& d, const std::filesystem::path& path,
                    std::string_view id_prefix, const std::string& name, written_graph& out);

// The output service sits above graphics and installs this to place each
// graph an entry's end writes in the document.
struct graphics_hooks {
  void (*graph_written)(std::string name, std::string label, written_graph g) = nullptr;
};
graphics_hooks& hooks();

// Ends the current entry: closes what is still open (with a diagnostic),
// renders it to its file under the output folder and hands it to the
// graph_written hook. 0, or 1 when the file could not be written.
int32_t end_current_entry();

// The device destination that the output manager lists (the run's document).
gfx_destination_entry* device_destination();

// Drops every entry, catalogue and device state (the start of a run or a test).
void reset_graphics();

// The host's graphics messages (group 580).
inline constexpr uint32_t kGraphicsGroup = 580;
enum graphics_message : uint32_t {
  kMsgClipsLeftOpen = 1,
  kMsgClipUnbalanced = 2,
  kMsgGraphWritten = 3,
  kMsgGraphFailed = 4,
  kMsgBadDrawing = 5,
  kMsgNoDestination = 18,
  kMsgTemplateGraphFailed = 19,
  kMsgUnknownColor = 9200,
};

}  // namespace host::graphics
