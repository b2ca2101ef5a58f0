/*
 * Implements lib::AppContext for tests by recording each emitted event name and payload in order,
 * guarded by one mutex so emitting threads and readers do not race; the directory and version
 * answers are fixed, and data_dir is always empty.
 */
#pragma once
// An application handle for tests: it keeps every emitted event.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/app_context.hpp"

namespace testing_support {

class RecordingApp final : public lib::AppContext {
  public:
    struct Event {
        std::string name;
        std::string payload;
    };

    void emit(std::string_view event, const std::string& payload_json) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), payload_json});
    }
    std::filesystem::path resource_dir() const override { return "resources"; }
    std::optional<std::filesystem::path> data_dir() const override { return std::nullopt; }
    std::string package_version() const override { return "0.3.0"; }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        // Returns a copy so the caller can inspect it after the lock is released while emits
        // continue.
        return events_;
    }

  private:
    // Mutable so the const events() can lock it.
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace testing_support
