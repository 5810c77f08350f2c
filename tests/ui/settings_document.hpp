// A settings document of its own, in a temporary folder, for tests of the window: the document
// the launcher would open, and a framework state that holds it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "framework/doc_writer.hpp"
#include "framework/durable_store.hpp"
#include "framework/ui/state.hpp"
#include "support/fixture.hpp"

namespace ordane::test {

class SettingsDocument {
 public:
  SettingsDocument() {
    auto store = durable_store::DurableStore::open(dir_.path());
    EXPECT_TRUE(store);
    if (!store) return;
    auto opened = app_state::doc_writer::DocOwner::open(std::move(*store));
    EXPECT_TRUE(opened);
    if (!opened) return;
    document_ = *opened;
    state_.attach_document(document_);
  }

  app_state::doc_writer::DocOwner& document() { return *document_; }
  norv_ui::state::State& state() { return state_; }

 private:
  TempDir dir_;
  std::shared_ptr<app_state::doc_writer::DocOwner> document_;
  norv_ui::state::State state_ = norv_ui::state::State::create();
};

}  // namespace ordane::test
