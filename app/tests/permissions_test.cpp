// The permission check of the shell's operations: the calling window, the
// page's origin and the row's permission against the page's grant.

#include <gtest/gtest.h>

#include <string>

#include "lib/permissions.hpp"

namespace {

// Call and handle are empty because the test only checks which row the check returns, never runs
// it.
struct Call {};
void handle(Call&) {}

// Each row pairs an operation name with the permission it needs and a handler; a case's row field
// is an index into this array.
constexpr lib::OperationRow<Call> kRows[] = {
    {"dialog:open", "dialog:allow-open", handle},
    {"process:exit", "process:allow-exit", handle},
    {"window:set_title", "core:window:allow-set-title", handle},
};

TEST(OperationPermissions, TheGrantDecides) {
    const lib::Grant grant{"main", true, {"dialog:allow-open", "process:allow-exit"}};
    // Same window and permissions as grant, but its second field is false: the cases show grant
    // refusing a remote page while any_origin accepts one.
    const lib::Grant any_origin{"main", false, grant.permissions};
    const struct {
        const lib::Grant& grant;
        const char* window;
        bool local;
        const char* operation;
        int row;           // the row given to run, or -1
        const char* text;  // the refusal
    } cases[] = {
        {grant, "main", true, "dialog:open", 0, ""},
        {grant, "main", true, "process:exit", 1, ""},
        // A row whose permission the grant does not hold.
        {grant, "main", true, "window:set_title", -1,
         "Операция «window:set_title» не разрешена странице"},
        {grant, "main", true, "no:such_operation", -1,
         "Неизвестная операция оболочки: no:such_operation"},
        // Names are matched exactly.
        {grant, "main", true, "Dialog:open", -1, "Неизвестная операция оболочки: Dialog:open"},
        {grant, "main", true, "dialog:open ", -1, "Неизвестная операция оболочки: dialog:open "},
        {grant, "main", false, "dialog:open", -1, "Операция «dialog:open» не разрешена странице"},
        {any_origin, "main", false, "dialog:open", 0, ""},
        {grant, "other", true, "dialog:open", -1, "Операция «dialog:open» не разрешена странице"},
        {grant, "", true, "process:exit", -1, "Операция «process:exit» не разрешена странице"},
    };
    for (const auto& c : cases) {
        // The result holds either a pointer to the matching row or the refusal text, read through
        // error().
        auto r = lib::check_permission(lib::OperationTable<Call>(kRows), c.grant, c.window, c.local,
                                       c.operation);
        // Cases carry no names, so the trace names the window, origin and operation of a failing
        // one.
        SCOPED_TRACE(std::string(c.window) + " " + (c.local ? "local " : "remote ") + c.operation);
        if (c.row >= 0) {
            ASSERT_TRUE(r) << r.error();
            // Compared by address: the check must hand back the element of kRows itself.
            EXPECT_EQ(*r, &kRows[c.row]);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.text);
        }
    }
}

}  // namespace
