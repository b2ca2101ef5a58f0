#pragma once
// The application handle that commands receive, on Qt: events go to the
// page's bridge, the folders come from the program's location and the user's
// application-data folder.

#include <filesystem>
#include <optional>
#include <string>

#include "lib/app_context.hpp"

namespace shell {

class Bridge;

class QtAppContext final : public lib::AppContext {
  public:
    QtAppContext(std::filesystem::path resource_dir, std::optional<std::filesystem::path> data_dir,
                 std::string version);

    // The bridge that carries events to the page; set once the page exists.
    // Events emitted before that are dropped.
    void attach(Bridge* bridge) { bridge_ = bridge; }

    void emit(std::string_view event, const std::string& payload_json) override;
    std::filesystem::path resource_dir() const override { return resource_dir_; }
    std::optional<std::filesystem::path> data_dir() const override { return data_dir_; }
    std::string package_version() const override { return version_; }

  private:
    std::filesystem::path resource_dir_;
    std::optional<std::filesystem::path> data_dir_;
    std::string version_;
    Bridge* bridge_ = nullptr;
};

}  // namespace shell
