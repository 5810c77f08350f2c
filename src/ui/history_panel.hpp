// The History screen: the list of recent commits with its lane graph, and the details of the
// selected commit. Nothing here changes the repository; a press on a row selects its commit.
#pragma once

#include <cstddef>
#include <span>

#include "framework/ui/text_render.hpp"
#include "model/app_model.hpp"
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

// ---- The details ----------------------------------------------------------------------------------

struct CommitDetailsInput {
  // Null when no commit is selected.
  const repo::CommitEntry* commit = nullptr;
  double scroll = 0;
};

CommitDetailsInput commit_details_input_from(const model::AppModel& model);

void draw_commit_details(const CommitDetailsInput& in, const Rect& rect, UiFrame& f);

}  // namespace ordane::ui
