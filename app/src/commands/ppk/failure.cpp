/*
 * Turns a JobFailure, and the engine's RtklibError it may carry, into the Russian text the page
 * shows. display_text switches on the failure's kind and reads only the fields that kind fills in.
 * Engine failures go through rtklib_failure_text, which builds the text for a failed run from the
 * diagnostics list through format_rtklib_failure. Small helpers in the anonymous namespace build
 * the shared pieces: the label of an input, the line for one navigation file, and a list of system
 * names joined with "или". No state is kept between calls.
 */
#include "commands/ppk/failure.hpp"

#include <fmt/format.h>

#include "commands/ppk/files.hpp"
#include "parsers/rinex.hpp"
#include "rtklib/safe.hpp"
#include "support/files.hpp"

namespace commands::ppk {

using rtklib::safe::RtklibDiagnostic;
using rtklib::safe::RtklibError;

using Kind = JobFailure::Kind;

namespace {

// The separator goes only between parts: {"a","b","c"} with ", " gives "a, b, c". An empty list
// gives an empty string, and a single part comes back alone.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

// The heading for one engine diagnosis. Unknown, and any value outside the listed cases, falls
// through to the general heading after the switch.
std::string_view diagnosis_title(RtklibDiagnostic d) {
    switch (d) {
        case RtklibDiagnostic::NoEphemeris:
            return "Не найдены эфемериды спутников";
        case RtklibDiagnostic::BasePositionError:
            return "Не определена позиция базовой станции";
        case RtklibDiagnostic::NoMatchingBaseObs:
            return "Нет совпадающих наблюдений базы";
        case RtklibDiagnostic::NoObsData:
            return "Нет данных наблюдений";
        case RtklibDiagnostic::RtkPositioningError:
            return "Ошибка RTK-позиционирования";
        case RtklibDiagnostic::Unknown:
            break;
    }
    return "Обработка не дала результатов";
}

// The advice that goes with diagnosis_title for the same diagnosis. The same fall-through gives
// the general advice that all inputs must come from one flight.
std::string_view diagnosis_hint(RtklibDiagnostic d) {
    switch (d) {
        case RtklibDiagnostic::NoEphemeris:
            return "Навигационный файл не содержит эфемерид на время полёта. Чаще всего это "
                   "значит, что NAV-файл "
                   "записан за другие сутки. Загрузите навигационный файл за день полёта.";
        case RtklibDiagnostic::BasePositionError:
            return "RTKLIB не смогла вычислить координаты базы. Обычно это следствие отсутствия "
                   "эфемерид или "
                   "несовпадения периодов записи базы и ровера.";
        case RtklibDiagnostic::NoMatchingBaseObs:
            return "Период записи базовой станции не перекрывает время полёта. Нужен файл базы, "
                   "записанный "
                   "одновременно с полётом.";
        case RtklibDiagnostic::NoObsData:
            return "RTKLIB не прочитала ни одной эпохи наблюдений. Проверьте, что выбраны "
                   "корректные RINEX OBS "
                   "файлы.";
        case RtklibDiagnostic::RtkPositioningError:
            return "Не удалось получить решение. Попробуйте снизить маску возвышения до 10° или "
                   "переключить "
                   "фильтр на Forward.";
        case RtklibDiagnostic::Unknown:
            break;
    }
    return "RTKLIB не смогла обработать данные. Проверьте совместимость входных файлов — они "
           "должны относиться к "
           "одному полёту.";
}

// A cut solution is no result: the text says why, and where space is short.
std::string solution_incomplete_text(const RtklibError& e) {
    // A full disk, as support::is_disk_full reads the OS error, gets its own opening sentence and
    // a request to free space. Every other cause gets the shorter text. Both name the folder and
    // carry the engine's message as technical detail.
    if (support::is_disk_full(e.os_error))
        return fmt::format(
            "Не хватило места на диске: RTKLIB не смог полностью записать решение в папку {}.\n\n"
            "Результат обработки не получен. Освободите место на диске и запустите обработку "
            "снова.\n\nТехнические детали: {}",
            e.folder, e.message);
    return fmt::format(
        "RTKLIB не смог полностью записать решение в папку {}.\n\nРезультат обработки не "
        "получен.\n\nТехнические детали: {}",
        e.folder, e.message);
}

// Mrk, and any value outside the switch, gives "MRK", so the label is never empty.
std::string_view input_label(JobFailure::Input input) {
    switch (input) {
        case JobFailure::Input::Rover:
            return "Ровер OBS";
        case JobFailure::Input::Base:
            return "База OBS";
        case JobFailure::Input::Nav:
            return "NAV";
        case JobFailure::Input::Mrk:
            break;
    }
    return "MRK";
}

// Names an observation file that holds no observation epoch.
std::string without_observations_line(JobFailure::Input input, const std::string& path) {
    return fmt::format("Файл {} не содержит эпох наблюдений: {}", input_label(input), path);
}

// There is one text per engine error kind. Only PostposFailed goes through format_rtklib_failure;
// it adds one line for each observation file the engine found without epochs, rover before base.
// When neither file is named, the join gives an empty detail and no detail paragraph is added. A
// kind outside the switch falls to a general text built from rtklib::safe::display_text.
std::string rtklib_failure_text(const RtklibError& e) {
    switch (e.kind) {
        case RtklibError::Kind::LockPoisoned:
            return "Внутренняя ошибка обработки. Перезапустите приложение.";
        case RtklibError::Kind::InvalidInput:
            return fmt::format("Обработка не выполнена.\n\nТехнические детали: {}", e.message);
        case RtklibError::Kind::PostposFailed: {
            std::vector<std::string> empty;
            if (e.rover_without_observations)
                empty.push_back(without_observations_line(JobFailure::Input::Rover,
                                                          *e.rover_without_observations));
            if (e.base_without_observations)
                empty.push_back(without_observations_line(JobFailure::Input::Base,
                                                          *e.base_without_observations));
            return format_rtklib_failure(e.diagnostics, e.log_path, join(empty, "\n"));
        }
        case RtklibError::Kind::SolutionParse:
            return fmt::format("Не удалось прочитать решение RTKLIB.\n\nТехнические детали: {}",
                               e.message);
        case RtklibError::Kind::Io:
            return fmt::format("Ошибка доступа к файлам: {}", e.message);
        case RtklibError::Kind::InvalidPath:
            return fmt::format(
                "Недопустимый путь к файлу: {}\n\nПереместите данные в папку без специальных "
                "символов в названии.",
                e.message);
        case RtklibError::Kind::FileNotFound:
            return fmt::format("Файл не найден: {}", e.message);
        case RtklibError::Kind::SolutionIncomplete:
            return solution_incomplete_text(e);
    }
    return fmt::format("Обработка не выполнена.\n\nТехнические детали: {}",
                       rtklib::safe::display_text(e));
}

// One navigation file as the checks see it: its name and its scan.
std::string nav_line(const NavFileScan& scan) {
    // A file whose coverage could not be read is still listed, with a note in place of counts, so
    // nav_list has one line for every scan. A readable file gives "  name — N эфемерид за <day>,
    // созвездия: GPS, ГЛОНАСС". A file with no dominant day shows "неизвестно" as its day.
    if (!scan.coverage)
        return fmt::format("  {} — не удалось прочитать эфемериды", scan.name);
    const auto& c = *scan.coverage;
    auto day = c.dominant_day();
    std::vector<std::string> names;
    for (char letter : c.systems())
        names.emplace_back(parsers::rinex::system_name(letter));
    return fmt::format(
        "  {} — {} эфемерид за {}, созвездия: {}", scan.name, c.total_records,
        day ? parsers::rinex::NavCoverage::format_day(*day) : std::string("неизвестно"),
        join(names, ", "));
}

// Names come in the letters' order, with repeats kept.
std::vector<std::string> system_names(const std::vector<char>& letters) {
    std::vector<std::string> names;
    for (char letter : letters)
        names.emplace_back(parsers::rinex::system_name(letter));
    return names;
}

// "GPS", "GPS или ГЛОНАСС", "GPS, ГЛОНАСС или Galileo".
std::string one_of(const std::vector<std::string>& names) {
    // Fewer than two names need no "или": zero names give an empty string and one name gives that
    // name. For {"GPS","ГЛОНАСС","Galileo"}, the head is the first two joined with ", ", followed
    // by " или Galileo".
    if (names.size() < 2)
        return join(names, "");
    std::vector<std::string> head(names.begin(), names.end() - 1);
    return fmt::format("{} или {}", join(head, ", "), names.back());
}

// The rover observes none of the selected systems: which are selected, which
// it observes, and which of those the settings can switch on.
std::string systems_not_observed_text(const JobFailure& f) {
    // Only G, R, E and C count as selectable. Other observed letters still appear in the "Ровер
    // наблюдает" line but are left out of the advice. When none of the observed letters is
    // selectable, the advice asks the user to check that the drone's observation file was chosen.
    std::vector<char> selectable;
    for (char letter : f.observed)
        if (letter == 'G' || letter == 'R' || letter == 'E' || letter == 'C')
            selectable.push_back(letter);
    const std::string advice =
        selectable.empty()
            ? std::string(
                  "Ни одно из созвездий ровера нельзя выбрать в настройках обработки. "
                  "Проверьте, что выбран файл наблюдений дрона.")
            : fmt::format("Включите в настройках обработки хотя бы одно из созвездий ровера: {}.",
                          one_of(system_names(selectable)));
    return fmt::format(
        "Ровер не наблюдает выбранные созвездия\n\nВыбраны: {}\nРовер наблюдает: {}\n\n"
        "Без спутников выбранных созвездий RTKLIB не получит решение. {}",
        join(system_names(f.selected), ", "), join(system_names(f.observed), ", "), advice);
}

}  // namespace

// Every other field keeps its default from JobFailure, so callers set only the fields their kind's
// text reads.
JobFailure failure(Kind kind) {
    JobFailure f;
    f.kind = kind;
    return f;
}

// The first diagnosis gives the heading and the advice; each later one adds only its title under
// "Сопутствующие проблемы". Example: {NoEphemeris, BasePositionError} gives the ephemeris title
// and hint, then one related line for the base position. With an empty list, the text begins with
// the detail paragraph, or straight with the log line. The log path line is always last.
std::string format_rtklib_failure(const std::vector<RtklibDiagnostic>& diagnostics,
                                  const std::string& log_path, std::string_view detail) {
    std::string text;
    if (!diagnostics.empty()) {
        text = fmt::format("{}\n\n{}", diagnosis_title(diagnostics[0]),
                           diagnosis_hint(diagnostics[0]));
        if (diagnostics.size() >= 2) {
            text += "\n\nСопутствующие проблемы:";
            for (std::size_t i = 1; i < diagnostics.size(); ++i)
                text += fmt::format("\n— {}", diagnosis_title(diagnostics[i]));
        }
    }
    if (!detail.empty())
        text += fmt::format("\n\n{}", detail);
    text += fmt::format("\n\nПодробный технический лог: {}", log_path);
    return text;
}

// Each case reads only the fields named beside its kind in JobFailure. nav_list is built only when
// a case calls it, which only the two navigation-file kinds do. A kind outside the switch gives an
// empty string.
std::string display_text(const JobFailure& f) {
    auto nav_list = [&] {
        std::vector<std::string> lines;
        for (const auto& scan : f.nav)
            lines.push_back(nav_line(scan));
        return join(lines, "\n");
    };
    switch (f.kind) {
        case Kind::RoverNotChosen:
            return "Не выбран файл наблюдений ровера (OBS). Выберите RINEX-файл с дрона.";
        case Kind::BaseNotChosen:
            return "Не выбран файл наблюдений базовой станции. Выберите RINEX OBS файл базы.";
        case Kind::NavNotChosen:
            return "Не выбран навигационный файл (NAV). Загрузите файл эфемерид (.nav, .23p, "
                   ".23n и т.д.) — обычно он идёт вместе с файлами базовой станции.";
        case Kind::MrkNotChosen:
            return "Не выбран файл меток камеры (MRK). Выберите Timestamp.MRK из папки полёта DJI.";
        case Kind::TooManyNavFiles:
            return fmt::format(
                "Слишком много навигационных файлов: {}. RTKLIB принимает не более {} "
                "навигационных файлов за одну обработку — уберите лишние или объедините их в "
                "один файл.",
                f.count, f.most);
        case Kind::InputMissing:
            return fmt::format("Файл {} не найден: {}\nВозможно, файл был перемещён или удалён.",
                               input_label(f.input), f.path);
        case Kind::NavMissing:
            return fmt::format("Навигационный файл не найден: {}", f.path);
        // Both periods are shown with date and time. The request for base files names the date of
        // the rover's first epoch.
        case Kind::DaysDiffer:
            return fmt::format(
                "Даты записи базы и ровера не совпадают\n\nРовер (дрон):     {} — "
                "{}\nБазовая станция:  {} — {}\n\n"
                "Для PPK обработки база и ровер должны писать одновременно. Загрузите "
                "файлы базовой станции за {}.",
                f.rover.first.format_datetime(), f.rover.second.format_datetime(),
                f.base.first.format_datetime(), f.base.second.format_datetime(),
                f.rover.first.format_date());
        // The flight day is the date of the rover period's first epoch. The list includes every
        // scanned navigation file, readable or not.
        case Kind::NoEphemerisOnFlightDay:
            return fmt::format(
                "В навигационных файлах нет эфемерид за день полёта\n\nДень полёта: "
                "{}\n\nЗагруженные NAV-файлы:\n{}\n\n"
                "Обработка невозможна: без эфемерид на дату полёта RTKLIB не сможет "
                "вычислить орбиты спутников. Загрузите навигационный файл за {}.",
                f.rover.first.format_date(), nav_list(), f.rover.first.format_date());
        case Kind::ConstellationsMissing: {
            // One line per missing system, with the number of its distinct satellites seen in the
            // rover's first epochs.
            std::vector<std::string> lines;
            for (const auto& m : f.missing)
                lines.push_back(fmt::format("  {} — ровер видит {} спутников, эфемерид нет",
                                            parsers::rinex::system_name(m.letter), m.seen));
            return fmt::format(
                "В навигационных файлах не хватает созвездий\n\n{}\n\nЗагруженные "
                "NAV-файлы:\n{}\n\n"
                "RTKLIB не сможет вычислить орбиты этих спутников, и решение не будет получено. "
                "Добавьте навигационный файл базовой станции — обычно он содержит все "
                "созвездия. Файлы можно добавлять из разных папок кнопкой «Добавить ещё».",
                join(lines, "\n"), nav_list());
        }
        case Kind::MrkUnreadable:
            // An unreadable MRK reuses MrkFailure's text, so the job and the parse_mrk command
            // word this case the same way.
            return display_text(MrkFailure{MrkFailure::Kind::Unreadable, f.detail});
        case Kind::MrkMalformed:
            // With no mrk error set, the sentence's detail is empty.
            return fmt::format(
                "Ошибка парсинга MRK файла: {}.\n\nУбедитесь, что это файл Timestamp.MRK "
                "из папки полёта DJI.",
                f.mrk ? models::event_mark::display_text(*f.mrk) : std::string());
        case Kind::NoSystems:
            return "Не выбрано ни одного созвездия. Включите хотя бы GPS, Galileo или BeiDou.";
        case Kind::SystemsNotObserved:
            return systems_not_observed_text(f);
        case Kind::BaseCoordinates:
            // With no base_station error set, the text ends after the colon.
            return fmt::format("Координаты базовой станции: {}",
                               f.base_station ? models::base_station::display_text(*f.base_station)
                                              : std::string());
        case Kind::EngineThread:
            return fmt::format("Внутренняя ошибка потока обработки: {}", f.detail);
        case Kind::Engine:
            // An Engine failure without its engine error gives an empty text.
            return f.engine ? rtklib_failure_text(*f.engine) : std::string();
        case Kind::NoCameraOnTrajectory:
            return "Ни одна позиция камеры не попала в диапазон траектории.\n\nВремя меток MRK "
                   "не совпадает с данными траектории RTKLIB.\nПроверьте, что MRK файл и "
                   "RINEX-файлы от одного полёта.";
        case Kind::LineEndsAmbiguous:
            return fmt::format(
                "Файл {} записан с неоднозначными концами строк: {}\n\nВ нём встречается CR "
                "после LF или несколько CR подряд без LF, и границы строк нельзя определить. "
                "Сохраните файл с концами строк LF или CR LF и повторите обработку.",
                input_label(f.input), f.path);
    }
    return {};
}

}  // namespace commands::ppk
