// The History screen: the list of recent commits with its lane graph, and the details of the
// selected commit. Nothing here changes the repository; a press on a row selects its commit.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "framework/ui/text_render.hpp"
#include "model/app_model.hpp"
#include "repo/commit_diff.hpp"
#include "repo/history_search.hpp"
#include "repo/snapshot.hpp"
#include "ui/hit.hpp"

namespace ordane::ui {

// ---- Rules --------------------------------------------------------------------------------------

// The colour of lane `lane`: six theme colours, repeating.
norv_ui::tokens::colors::Rgb lane_colour(const norv_ui::tokens::colors::Colors& colors, std::size_t lane);

// An edge between two lane positions is a straight line when they are less than half a pixel
// apart, else a curve.
bool edge_is_straight(double x_from, double x_to);

// How many lanes the graph column of a list `list_width` wide may take: about a quarter of the
// list, at least kMinGraphLanes and at most repo::kMaxGraphLanes. The graph is laid out with
// this limit (repo::GraphLimits::lanes).
std::size_t history_graph_lanes(double list_width);

// How many lanes the rows [first, last) show: their dots, the lanes that pass through them and
// the stubs that leave or reach them.
std::size_t history_lanes_in_view(std::span<const repo::CommitEntry> commits, std::span<const repo::GraphEdge> edges,
                                  std::size_t first, std::size_t last);

// Where a row's text starts in a list whose left edge is `list_left`: after the lanes drawn,
// `lanes` but no more than fit in `list_width`.
double history_text_left(double list_left, double list_width, std::size_t lanes);

// How many decoration pills of `widths` fit, in order and `gap` apart, in `room`. The first
// pill that does not fit ends the line, except that a first pill is shortened to the room
// instead (`first_shortened`).
struct PillFit {
  std::size_t count = 0;
  bool first_shortened = false;
  friend bool operator==(const PillFit&, const PillFit&) = default;
};
PillFit fit_pills(std::span<const double> widths, double room, double gap);

// ---- The list -----------------------------------------------------------------------------------

struct HistoryListInput {
  std::span<const repo::CommitEntry> commits;
  std::span<const repo::GraphEdge> edges;
  std::size_t lanes = 1;
  std::size_t selected = 0;
  double scroll = 0;
  // While a search is on: where each commit matched, in the order of `commits`.
  std::span<const std::vector<repo::MatchRange>> matches;
};

HistoryListInput history_list_input_from(const model::AppModel& model);

struct HistoryMetrics {
  double pill = 0;
  double row = 0;
  double pitch = 0;  // row plus the gap to the next
};

HistoryMetrics measure_history(const norv_ui::text_render::TextRenderer& text);

// How far a list of `rows` can scroll in a list `height` high: its last row stays in view.
double history_scroll_max(std::size_t rows, const HistoryMetrics& metrics, double height);

void draw_history_list(const HistoryListInput& in, const Rect& rect, UiFrame& f);

// Which rows [first, last) a list scrolled to `scroll` shows in a height of `height`.
std::pair<std::size_t, std::size_t> history_rows_in_view(std::size_t rows, const HistoryMetrics& metrics, double scroll,
                                                         double height);

// ---- The search band above the list ---------------------------------------------------------

struct HistorySearchInput {
  bool searching = false;
  bool running = false;
  std::size_t hits = 0;
  // More history is being read for the list.
  bool loading = false;
};

HistorySearchInput history_search_input_from(const model::AppModel& model);

// The band's height; the list takes the rest.
double history_search_band(const norv_ui::text_render::TextRenderer& text);

// Draws the band at the top of `rect` (the field's box is recorded for its input to be placed
// in) and returns the rectangle left for the list.
Rect draw_history_search(const HistorySearchInput& in, const Rect& rect, UiFrame& f);

// ---- The details ----------------------------------------------------------------------------------

struct CommitDetailsInput {
  // Null when no commit is selected.
  const repo::CommitEntry* commit = nullptr;
  double scroll = 0;
  // What the commit changed, once read (null while it is being read), or why it could not be.
  const repo::CommitChanges* changes = nullptr;
  const std::string* failure = nullptr;
  repo::MergeView merge_view = repo::MergeView::FirstParent;
};

CommitDetailsInput commit_details_input_from(const model::AppModel& model);

// Draws the details and returns the height of their content (unscrolled), which bounds the
// scroll offset.
double draw_commit_details(const CommitDetailsInput& in, const Rect& rect, UiFrame& f);

// A commit file's diff: the diff view's input, read-only, with a button back to the commit.
// Empty (no entry) when no commit file is selected.
struct CommitFileView {
  std::optional<repo::ChangeEntry> entry;
  const repo::FileDiff* diff = nullptr;
  std::string commit_id;
};
CommitFileView commit_file_view_from(const model::AppModel& model);

}  // namespace ordane::ui
