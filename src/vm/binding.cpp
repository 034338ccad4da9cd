// Argument binding: evaluates and checks the arguments of the instruction
// being executed for the dispatcher, and gives handlers the variables and
// real values their arguments name.
#include <cstring>

#include "engine/engine.h"
#include "engine/error_codes.h"
#include "vm/vm.h"

namespace zv {

// ---- names for reports ----

std::string_view command_name(const Engine& e, int command)
{
    // A command code outside the table gives an empty name, so a report about an unknown command
    // still has all its fields.
    const auto& commands = e.vm.commands.commands;
    return command >= 0 && size_t(command) < commands.size() ? commands[size_t(command)].name : std::string_view();
}

std::string_view argument_name(const Engine& e, int command, int id)
{
    const auto& commands = e.vm.commands.commands;
    // Both the command code and the argument id are checked; either one out of range gives an
    // empty name.
    if (command < 0 || size_t(command) >= commands.size())
        return {};
    const auto& args = commands[size_t(command)].arguments;
    return id >= 0 && size_t(id) < args.size() ? args[size_t(id)].name : std::string_view();
}

// ---- argument binding ----

namespace {

// The range tests compare unsigned, so a negative low word is far above
// any maximum.
bool low_in_range(int64_t value, int64_t minimum, int64_t maximum)
{
    return in_check_range(value, CheckRange{minimum, maximum, true});
}

// 0, or the failure after its report.
int check_argument(Engine& e, int command, const BoundSlot& s, uint8_t check)
{
    // The check reads the bound numeric value; names() looks up the command and argument names
    // only when a report is about to be made.
    int64_t v = s.value;
    auto names = [&] { return std::pair{command_name(e, command), argument_name(e, command, s.id)}; };
    // Shared by the display bounds and the table ranges below: the value either passes, or is
    // reported with both bounds and the check fails.
    auto range = [&](int64_t lo, int64_t hi) {
        if (low_in_range(v, lo, hi))
            return 0;
        auto [c, a] = names();
        report_script_error(e, ERROR_ARGUMENT_RANGE, true, {c, a, int64_t(v), lo, hi});
        return -1;
    };
    switch (check) {
    case 0:
        return 0;
    // Kinds 1 and 2 are minimums of check - 1. Kind 1 needs at least 0 and kind 2 at least 1, so a
    // value of 0 under kind 2 is reported with minimum 1.
    case 1:
    case 2:
        if (v >= check - 1)
            return 0;
        {
            auto [c, a] = names();
            report_script_error(e, ERROR_ARGUMENT_MINIMUM, true, {c, a, int64_t(v), int64_t(check - 1)});
        }
        return -1;
    // Kind 24 accepts -1 through 16777215, a 24-bit colour or -1; kind 25 below takes the same
    // range without the -1.
    case 24:
        if (low_in_range(v, -1, 16777215))
            return 0;
        {
            auto [c, a] = names();
            report_script_error(e, ERROR_ARGUMENT_COLOR_OR_NONE, true, {c, a, int64_t(v)});
        }
        return -1;
    case 25:
        if (low_in_range(v, 0, 16777215))
            return 0;
        {
            auto [c, a] = names();
            report_script_error(e, ERROR_ARGUMENT_COLOR, true, {c, a, int64_t(v)});
        }
        return -1;
    case 26:
        // Kinds 26 and 27 bound a coordinate by the size of display 0: with a width of 640, kind
        // 26 accepts 0 to 639.
        return range(0, int64_t(e.displays[0].width) - 1);
    case 27:
        return range(0, int64_t(e.displays[0].height) - 1);
    case 28:
        // Kind 28 takes 0 to 3 and tells the two failures apart: a negative value and a value
        // above 3 get different errors.
        if (v >= 0 && v <= 3)
            return 0;
        {
            auto [c, a] = names();
            if (v < 0)
                report_script_error(e, ERROR_ARGUMENT_NEGATIVE, true, {c, a, int64_t(v)});
            else
                report_script_error(e, ERROR_ARGUMENT_ABOVE_3, true, {c, a, int64_t(v), int64_t(3)});
        }
        return -1;
    default:
        // Kinds between CHECK_0_1 and CHECK_128_8192 take their bounds from check_range and go
        // through the same range report.
        if (CheckRange r; check >= CHECK_0_1 && check <= CHECK_128_8192 && check_range(check, r))
            return range(r.minimum, r.maximum);
        // A check kind this engine does not know tests nothing.
        return 0;
    }
}

const LoadedScript* current_script(const Engine& e)
{
    // Null when no task is running; bind_arguments then binds nothing.
    const TaskRecord* t = e.vm.scheduler.current_task;
    return t ? t->script : nullptr;
}

}  // namespace

// Slots are numbered from 1 because slot_map uses 0 for an id that is not bound; handlers find an
// argument by its id through the map.
int bind_arguments(Engine& e, int command)
{
    VmState& vm = e.vm;
    BoundArguments& a = vm.args;
    // Only the ids of the previous binding can be set in the map.
    for (int k = 1; k <= a.count; ++k)
        a.slot_map[a.slots[size_t(k)].id] = 0;
    a.count = 0;
    const LoadedScript* sc = current_script(e);
    int32_t i = vm.scheduler.current_instruction;
    // With no script, or with an instruction index out of range, the call succeeds with no
    // arguments bound.
    if (!sc || i < 0 || i >= sc->instruction_count)
        return 0;

    // The rules were read from the command table at load for the
    // instruction's own command; a caller binding for another command
    // reads them again.
    const bool own_rules = command == sc->command_codes[size_t(i)];
    const Evaluator& ev = vm.evaluator;
    const int count = sc->argument_counts[size_t(i)];
    // The prepared records of instruction i start at first_prepared[i], one for each argument in
    // record order.
    const PreparedArgument* prepared = sc->prepared.data() + sc->first_prepared[size_t(i)];
    for (int k = 0; k < count; ++k) {
        ArgumentRecordView r = sc->argument(i, k);
        const PreparedArgument& p = prepared[k];
        BoundSlot& s = a.slots[size_t(k) + 1];
        s.id = r.id();
        s.expression_type = r.expression_type();
        s.op = r.op();
        s.code_length = r.code_length();
        s.code_offset = r.code_offset();
        s.code = p.code;
        s.tokens = sc->tokens.data() + p.first_token;
        s.token_count = p.token_count;
        // count grows with each slot rather than once at the end. A failure part way then leaves
        // it covering exactly the ids written to slot_map, and the next call's clearing loop
        // depends on that.
        a.slot_map[s.id] = uint8_t(k + 1);
        a.count = uint8_t(k + 1);

        uint8_t kind = p.evaluation_kind, check = p.check_kind;
        if (!own_rules) {
            // An id or command that the table does not describe is left raw and unchecked.
            const auto& commands = vm.commands.commands;
            const CommandInfo* info = command >= 0 && size_t(command) < commands.size() ? &commands[size_t(command)] : nullptr;
            kind = 2;
            check = 0;
            if (info && s.id < info->arguments.size()) {
                kind = info->arguments[s.id].evaluation_kind;
                check = info->arguments[s.id].check_kind;
            }
            // Id 0 of call stays raw here, although the table binds the label as text.
            if (command == command_code("call") && s.id == 0)
                kind = 2;
        }
        s.evaluation_kind = kind;

        if (kind == 0) {
            // The evaluator's reference registers are saved with the value, so bound_reference can
            // return them without evaluating again.
            s.value = evaluate_integer(e, s.expression());
            s.reference = ev.reference;
        } else if (kind == 1) {
            // The text buffer is allocated on the slot's first text binding and reused by later
            // ones; the evaluation is given ARGUMENT_TEXT_SIZE bytes.
            if (!s.text)
                s.text = std::make_unique<char[]>(ARGUMENT_TEXT_SIZE);
            s.text_length = evaluate_string(e, s.expression(), {s.text.get(), ARGUMENT_TEXT_SIZE});
            s.reference = ev.reference;
        } else {
            // Raw slots keep only their code; the handler evaluates them when it asks through
            // bound_reference, bound_real or bound_text.
            s.raw = s.code;
        }
        // The evaluator has reported its failure; the command cannot go on
        // with a value that was never computed.
        if (kind != 2 && ev.failed)
            return -1;
        // Checks run after evaluation, on the value; a failing check stops the binding and leaves
        // the later arguments unbound.
        if (check != 0 && check_argument(e, command, s, check) < 0)
            return -1;
    }
    return 0;
}

ReferenceRegisters bound_reference(Engine& e, int id)
{
    const BoundSlot* s = e.vm.args.slot(id);
    if (!s)
        return {};
    // Text and numeric slots return the reference saved at binding. A raw slot is evaluated now as
    // an integer expression, only for the reference it leaves.
    if (s->evaluation_kind != 2)
        return s->reference;
    evaluate_integer(e, s->expression());
    return e.vm.evaluator.reference;
}

double bound_real(Engine& e, int id)
{
    const BoundSlot* s = e.vm.args.slot(id);
    if (!s)
        return 0;
    // The expression is evaluated in real arithmetic whatever kind the slot was bound with, so it
    // keeps a fraction that the integer value of a numeric binding would lose.
    return evaluate_real(e, s->expression());
}

std::string_view bound_text(Engine& e, int id)
{
    const BoundSlot* s = e.vm.args.slot(id);
    if (!s)
        return {};
    // Text slots return the buffer filled at binding; other slots are evaluated as a string now.
    if (s->evaluation_kind == 1)
        return e.vm.args.text(id);
    return evaluate_string_view(e, s->expression());
}

}  // namespace zv
