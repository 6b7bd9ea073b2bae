// Every variable that a statement reads as a number must be numeric: the
// readers bind a double to it, and a character variable's stored bytes would
// be read as one. Checked for the whole step before anything is bound.
#include <cstring>

#include "frame/context.h"
#include "frame/groups.h"
#include "frame/host/core.h"
#include "frame/host/data.h"
#include "frame/statement.h"

namespace {

constexpr uint32_t kMsgCharacterInNumericRole = 9400;

// The slots of a statement that hold one variable read as a number, with
// what the variable is to the statement.
struct numeric_role {
  int32_t slot;
  const char* role;
};

constexpr numeric_role kProcedureRoles[] = {{6, "variable"}, {7, "variable"}};
constexpr numeric_role kSingle[] = {{1, "lifetime"}};
constexpr numeric_role kCensored[] = {{1, "lifetime"}, {2, "censoring variable"}};
constexpr numeric_role kInterval[] = {{1, "lower end of the interval"}, {2, "upper end of the interval"}};
constexpr numeric_role kEvents[] = {{1, "number of events"}, {2, "number of trials or exposure"}};
// A relation plot's stress is its one group variable, on its horizontal axis.
constexpr numeric_role kStress[] = {{5, "stress variable"}};
constexpr numeric_role kMcfUnits[] = {{1, "age"}, {2, "event variable"}};
constexpr numeric_role kMcfGrouped[] = {
    {1, "start of the interval"}, {2, "end of the interval"}, {3, "number of recurrences"}, {123, "number censored"}};
constexpr numeric_role kModelSingle[] = {{1, "response"}};
constexpr numeric_role kModelCensored[] = {{1, "response"}, {2, "censoring variable"}};
constexpr numeric_role kModelInterval[] = {{1, "lower end of the interval"}, {5, "upper end of the interval"}};
// OBSTATS reads its CONTROL= variable as a number: a row shows when it is 1.
constexpr numeric_role kModelOthers[] = {{32, "RELATION= covariate"},
                                         {33, "RELATION= covariate"},
                                         {34, "RELATION= covariate"},
                                         {23, "CONTROL= variable"}};

struct role_list {
  const numeric_role* roles = nullptr;
  int32_t count = 0;
};

template <int32_t N>
constexpr role_list of(const numeric_role (&roles)[N]) {
  return {roles, N};
}

// A statement's numeric roles: those of its response form, and its others.
struct statement_roles {
  const char* statement = nullptr;
  role_list response, other;
};

statement_roles roles_of(const statement_node* node) {
  const int32_t form = static_cast<int32_t>(get_option_value(node, 4, 0));
  if (keyword_begins(node, "MODEL"))
    return {"MODEL",
            form == RESPONSE_CENSORED   ? of(kModelCensored)
            : form == RESPONSE_INTERVAL ? of(kModelInterval)
                                        : of(kModelSingle),
            of(kModelOthers)};
  if (keyword_begins(node, "MPLO") || keyword_begins(node, "MCF"))
    return {"MCFPLOT", form == RESPONSE_INTERVAL ? of(kMcfGrouped) : of(kMcfUnits), {}};
  const role_list life = form == RESPONSE_CENSORED   ? of(kCensored)
                         : form == RESPONSE_INTERVAL ? of(kInterval)
                         : form == RESPONSE_EVENTS   ? of(kEvents)
                                                     : of(kSingle);
  if (keyword_begins(node, "RPLO") || keyword_begins(node, "RELATION")) return {"RPLOT", life, of(kStress)};
  if (keyword_begins(node, "PP") || keyword_begins(node, "PROB")) return {"PROBPLOT", life, {}};
  if (keyword_begins(node, "ANALYZE")) return {"ANALYZE", life, {}};
  return {};
}

// One ERROR per variable and role that is not numeric; false when any was logged.
bool check_roles(host_data_set* ds, const statement_node* node, const char* statement, role_list roles) {
  bool ok = true;
  for (int32_t i = 0; i < roles.count; ++i) {
    const int32_t* vars = slot_variable_numbers(node, roles.roles[i].slot);
    if (vars == nullptr || slot_list_count(node, roles.roles[i].slot) == 0) continue;
    host_character_reason why{};
    if (host_ds_character_reason(ds, vars[0], &why) != 0 || why.kind == hostabi::kReasonNumeric) continue;
    host_variable_info info{};
    if (host_get_variable_info(ds, vars[0], &info) != 0) continue;
    int32_t name_length = static_cast<int32_t>(sizeof info.name);
    while (name_length > 0 && info.name[name_length - 1] == ' ') --name_length;
    host_log_message(510, kMsgCharacterInNumericRole, statement, roles.roles[i].role, name_length, info.name,
                     why.text_length, why.text);
    ok = false;
  }
  return ok;
}

}  // namespace

int32_t check_numeric_roles(proc_context* ctx) {
  host_data_set* ds = ctx->input_data_set;
  statement_node* proc = ctx->proc_statement;
  if (ds == nullptr || proc == nullptr) return 0;
  bool ok = true;
  // FREQ and NENTER are statements of their own, kept in the procedure statement.
  for (const numeric_role& r : kProcedureRoles)
    ok = check_roles(ds, proc, r.slot == 6 ? "FREQ" : "NENTER", role_list{&r, 1}) && ok;
  for (statement_node* node = proc->next; node != nullptr; node = node->next) {
    const statement_roles roles = roles_of(node);
    if (roles.statement == nullptr) continue;
    ok = check_roles(ds, node, roles.statement, roles.response) && ok;
    ok = check_roles(ds, node, roles.statement, roles.other) && ok;
  }
  return ok ? 0 : 1;
}
