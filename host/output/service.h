// The output service of a step: the objects the module holds (root, manager,
// data objects, factoids, collections, lists, output groups, handles), with
// the class records the module walks, recording into the run's document.
#pragma once
#include <cstdint>
#include <string>

#include "abi/output.h"
#include "host/data/data_set_options.h"
#include "host/output/document.h"

namespace host::output {

// The BY line that the items made from now on stand under (empty: none). Set
// by the data-set service when a BY group begins.
void set_by_line(std::string line);

// The target of a MAKE request: library (upper case) and member.
struct make_target {
  std::string library;
  std::string member;
  data::data_set_options options;  // KEEP=, DROP=, RENAME=, LABEL= of OUT=
};

// Ends the step's output now: open groups are closed, the MAKE data sets are
// written (unless the step failed) and every object is dropped. Runs by
// itself at the end of the step.
void finish_step_output();

// Records a graph in the current output group; null after the step failed.
graph_item* place_graph(graph_item g);

// Whether a graph file that the HTML links (one not inline in it) was kept
// since the last call.
bool take_linked_graph_file();

// The record of the running step (made when missing).
step_record& current_step_record();

// The output objects of the running step the module can still reach.
size_t live_output_objects();

}  // namespace host::output
