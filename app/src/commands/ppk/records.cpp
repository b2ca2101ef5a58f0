#include "commands/ppk/records.hpp"

namespace commands::ppk {

void emit_progress(lib::AppContext& app, Stage stage, std::string_view message, float percent) {
    app.emit(kProgressEvent,
             lib::json_record::write(PpkProgress{stage, percent, std::string(message)}));
}

}  // namespace commands::ppk
