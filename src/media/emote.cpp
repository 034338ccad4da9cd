// The E-mote bridge: players of .psb images kept with their layers in 128
// slots, emote_control (12) and emote_query (13). The driver is an outside
// component that is not available here; the stand-in keeps what it is told
// (variables, running animations) and draws nothing, so scripts that drive
// and query characters go on with consistent answers.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "common/sjis.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "media/media.h"
#include "vm/vm.h"

namespace zv {

namespace {

// Argument tables of the two commands; indexing one by name gives the id that BoundArguments is
// asked with. The lookups are constant expressions, which lets LEVELS be built from them.
constexpr CommandArguments EMOTE_CONTROL{"emote_control"};
constexpr CommandArguments EMOTE_QUERY{"emote_query"};

// The full-width pound sign that separates the entries of a variable list.
constexpr std::string_view SEPARATOR = "\x81\x92";
// TOKEN_LIMIT caps the bytes kept per token when a variable list is read. LIST_LIMIT caps the
// bytes of a list that emote_variable_list builds, counted in whole entries.
constexpr size_t TOKEN_LIMIT = 511;
constexpr size_t LIST_LIMIT = 4095;
// The driver counts time in 60ths of a second.
constexpr float TIME_SCALE = 0.06f;

// Keeps, per handle, the variables in the order they were first set and the names of running and
// known animations. Every other call does nothing, and busy and needs_redraw are always false.
// Handles count up from 1 and are never reused, so 0 can mean failure.
class StandInDriver final : public EmoteDriver {
public:
    // Any non-empty data opens a player without being read; the subscript creates the handle's
    // empty entry.
    EmotePlayerHandle open_player(std::string_view data) override
    {
        if (data.empty())
            return 0;
        players_[++last_];
        return last_;
    }
    void release_player(EmotePlayerHandle p) override { players_.erase(p); }
    void set_flag(EmotePlayerHandle, bool) override {}
    void set_enabled(EmotePlayerHandle, bool) override {}
    void set_level(EmotePlayerHandle, int, float) override {}
    void set_transform(EmotePlayerHandle, const float (&)[5]) override {}
    void clear_transform(EmotePlayerHandle) override {}
    void trigger(EmotePlayerHandle) override {}
    // The mode is ignored. A name stays known after it stops, so animation_exists is true for
    // anything started once.
    void start_animation(EmotePlayerHandle p, std::string_view name, int) override
    {
        if (Player* s = find(p)) {
            s->running.insert(std::string(name));
            s->known.insert(std::string(name));
        }
    }
    void stop_animation(EmotePlayerHandle p, std::string_view name) override
    {
        if (Player* s = find(p))
            s->running.erase(std::string(name));
    }
    void set_animation_weight(EmotePlayerHandle, std::string_view, float, float) override {}
    // The name stops at once; the fade time is ignored.
    void stop_weighted_animation(EmotePlayerHandle p, std::string_view name, float) override { stop_animation(p, name); }
    // The linear search keeps first-set order, and variable_name's indices follow that order. The
    // fade time is ignored.
    void set_variable(EmotePlayerHandle p, std::string_view name, float value, float) override
    {
        Player* s = find(p);
        if (!s)
            return;
        for (auto& [n, v] : s->variables)
            if (n == name) {
                v = value;
                return;
            }
        s->variables.emplace_back(std::string(name), value);
    }
    int variable_count(EmotePlayerHandle p) override
    {
        Player* s = find(p);
        return s ? int(s->variables.size()) : 0;
    }
    std::string variable_name(EmotePlayerHandle p, int index) override
    {
        Player* s = find(p);
        return s && index >= 0 && size_t(index) < s->variables.size() ? s->variables[size_t(index)].first : "";
    }
    float variable_value(EmotePlayerHandle p, std::string_view name) override
    {
        if (Player* s = find(p))
            for (const auto& [n, v] : s->variables)
                if (n == name)
                    return v;
        return 0.0f;
    }
    // An empty name asks whether any animation at all is running.
    bool animation_running(EmotePlayerHandle p, std::string_view name) override
    {
        Player* s = find(p);
        return s && (name.empty() ? !s->running.empty() : s->running.count(std::string(name)) != 0);
    }
    bool animation_exists(EmotePlayerHandle p, std::string_view name) override
    {
        Player* s = find(p);
        return s && s->known.count(std::string(name)) != 0;
    }
    bool busy(EmotePlayerHandle) override { return false; }
    bool needs_redraw(EmotePlayerHandle) override { return false; }
    void advance(EmotePlayerHandle, float) override {}

private:
    struct Player {
        std::vector<std::pair<std::string, float>> variables;
        std::set<std::string> running, known;
    };
    Player* find(EmotePlayerHandle p)
    {
        auto it = players_.find(p);
        return it == players_.end() ? nullptr : &it->second;
    }
    std::map<EmotePlayerHandle, Player> players_;
    EmotePlayerHandle last_ = 0;
};

// Creates the driver on first use and keeps it in EmoteState. The other functions here test
// s.driver themselves and do nothing without it, so until an image is opened they see no driver.
EmoteDriver& driver(Engine& e)
{
    EmoteState& s = e.media.emote;
    if (!s.driver)
        s.driver = create_stand_in_emote_driver();
    return *s.driver;
}

// A null attachment, or one of another type, gives null.
EmoteLayer* emote_layer_of(std::unique_ptr<EmoteAttachment>* attachment)
{
    return attachment ? dynamic_cast<EmoteLayer*>(attachment->get()) : nullptr;
}

// 256 maps to full level: 128 gives 0.5, while negative values give 0 and values past 256 give 1.
float level_of(int64_t value) { return std::clamp(float(value) / 256.0f, 0.0f, 1.0f); }

// A layer has one plain track. The previous one is stopped before the new name starts, and the
// names are remembered in Shift-JIS but given to the driver in UTF-8.
void start_mode_1(EmoteDriver& d, EmoteLayer& l, const std::string& name)
{
    if (l.track && !l.track->empty()) {
        d.stop_animation(l.player, sjis_to_utf8(*l.track));
        l.track->clear();
    }
    l.track = name;
    d.start_animation(l.player, sjis_to_utf8(name), 1);
}

// Clears the remembered weighted track whichever name was stopped. The time is scaled, so t = 100
// becomes 6.
void stop_mode_2(EmoteDriver& d, EmoteLayer& l, const std::string& name, float t)
{
    d.stop_weighted_animation(l.player, sjis_to_utf8(name), t * TIME_SCALE);
    if (l.weighted_track)
        l.weighted_track->clear();
}

// An earlier weighted track stops at once, with time 0. The new one starts in mode 3 with its
// weight set to 0 and then to `w` over the same scaled time, so it fades in from nothing; for
// example, t = 100 and w = 0.5 fade to half over 6.
void start_mode_2(EmoteDriver& d, EmoteLayer& l, const std::string& name, float t, float w)
{
    if (l.weighted_track && !l.weighted_track->empty())
        stop_mode_2(d, l, *l.weighted_track, 0.0f);
    l.weighted_track = name;
    l.track_weight = w;
    const std::string converted = sjis_to_utf8(name);
    d.start_animation(l.player, converted, 3);
    d.set_animation_weight(l.player, converted, 0.0f, t * TIME_SCALE);
    d.set_animation_weight(l.player, converted, w, t * TIME_SCALE);
}

// The layer that arguments `name_id` and `name_id + 1` address: 1 found
// (layer set), 0 not found, -1 refused by the name check.
int addressed_layer(Engine& e, const BoundArguments& a, int name_id, std::unique_ptr<EmoteAttachment>*& out)
{
    // `out` is nulled first, so callers see null on every result but 1. A number argument is
    // joined as a suffix: "face" and 3 address "face.3". A missing layer tree counts as not found.
    out = nullptr;
    std::string name(a.text(name_id));
    if (auto n = a.number(name_id + 1))
        name += "." + std::to_string(*n);
    std::string path;
    const int kind = normalize_object_path(e, path, name, e.vm.trees.layers.current_path, false);
    if (kind < 0)
        return -1;
    ObjectNode* root = e.vm.trees.layers.root;
    ObjectNode* node = root ? find_object(e, root, path, kind == 1 ? FindMode::Group : FindMode::Leaf) : nullptr;
    out = node ? layer_emote_attachment(node) : nullptr;
    return out ? 1 : 0;
}

// The layers a flag or level reaches: with a suffix the slots of this
// layer, without one every player.
template <typename F>
void for_scope(EmoteState& s, bool suffix, const EmoteLayer* layer, F&& f)
{
    // Only slots that hold a player are reached. With a suffix but an addressed layer that has no
    // player, nothing is reached; without a suffix, a named layer does not narrow the scope.
    for (EmoteLayer* l : s.slots)
        if (l && l->player && (!suffix || l == layer))
            f(*l);
}

// Reads an optional sign and the digits after it, stopping at the first other character, without
// skipping spaces. "-12x" gives -12, and text without digits gives 0. The overflow test is exact,
// so "-9223372036854775808" ends at INT64_MIN.
int64_t leading_integer(std::string_view t)
{
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    // A run of digits too long for 64 bits holds at the limit, as strtoll
    // does.
    int64_t v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        const int digit = t[i] - '0';
        if (v > (INT64_MAX - digit) / 10)
            return negative ? INT64_MIN : INT64_MAX;
        v = v * 10 + digit;
    }
    return negative ? -v : v;
}

}  // namespace

std::unique_ptr<EmoteDriver> create_stand_in_emote_driver() { return std::make_unique<StandInDriver>(); }

// Destroying a layer frees its player and its slot.
EmoteLayer::~EmoteLayer() { release_emote_player(*this); }

// A layer without a player holds no slot, so there is nothing to undo. Every slot pointing at the
// layer is cleared along with its pending time. `owner` must still be alive here, and the driver
// is told only if it exists.
void release_emote_player(EmoteLayer& layer)
{
    if (!layer.player)
        return;
    EmoteState& s = *layer.owner;
    for (size_t i = 0; i < s.slots.size(); ++i)
        if (s.slots[i] == &layer) {
            s.slots[i] = nullptr;
            s.elapsed[i] = 0.0f;
        }
    if (s.driver)
        s.driver->release_player(layer.player);
    layer.player = 0;
}

// An attachment that is already an EmoteLayer is reused, and any other one is replaced and
// destroyed. The layer's old player is released before the new one opens, so a failed open leaves
// the layer without a player. The notice appears once per EmoteState. The result is 0 on success
// and -1 after the failure notices.
int open_emote_image(Engine& e, std::unique_ptr<EmoteAttachment>& attachment, std::string_view file_name,
                     std::string_view data)
{
    EmoteState& s = e.media.emote;
    EmoteDriver& d = driver(e);
    if (!s.notice_shown) {
        s.notice_shown = true;
        show_notice(e, "",
                    "E-mote characters cannot be drawn on this system; the game goes on without them.\n" +
                        std::string(file_name));
    }
    EmoteLayer* l = dynamic_cast<EmoteLayer*>(attachment.get());
    if (!l) {
        attachment = std::make_unique<EmoteLayer>(s);
        l = static_cast<EmoteLayer*>(attachment.get());
    }
    release_emote_player(*l);
    auto fail = [&](std::string_view why) {
        show_notice(e, "", utf8_to_sjis(why));
        show_notice(e, "", utf8_to_sjis("E-mote 読込に失敗しました. = ") + std::string(file_name));
        return -1;
    };
    const EmotePlayerHandle p = d.open_player(data);
    if (!p)
        return fail("EmotePlayer読み込みに失敗しました.");
    // The first empty slot takes the layer.
    auto free_slot = std::find(s.slots.begin(), s.slots.end(), nullptr);
    if (free_slot == s.slots.end()) {
        // The player that has no slot would never be released.
        d.release_player(p);
        return fail("EmotePlayer最大読込数をオーバーしました.");
    }
    *free_slot = l;
    l->player = p;
    return 0;
}

// Runs in two passes. The first hands each player the time stored by the previous call, and the
// second stores this call's time for every slot that now has a player. Each call therefore
// advances players by the elapsed time of the call before it. A gap over 10000 counts as 16.666,
// and a slot filled between calls starts advancing one call later.
void advance_emote_players(Engine& e, uint32_t elapsed_ms)
{
    EmoteState& s = e.media.emote;
    if (!s.driver)
        return;
    for (size_t i = 0; i < s.slots.size(); ++i) {
        EmoteLayer* l = s.slots[i];
        if (s.elapsed[i] != 0.0f && l && l->player)
            s.driver->advance(l->player, s.elapsed[i]);
        s.elapsed[i] = 0.0f;
    }
    const float time = elapsed_ms > 10000 ? 16.666f : float(elapsed_ms);
    for (size_t i = 0; i < s.slots.size(); ++i)
        if (s.slots[i] && s.slots[i]->player)
            s.elapsed[i] = time;
}

// 1 when any player needs a redraw or runs any animation. With StandInDriver only running
// animations can make it 1.
int emote_any_active(Engine& e)
{
    EmoteState& s = e.media.emote;
    if (!s.driver)
        return 0;
    for (EmoteLayer* l : s.slots)
        if (l && l->player && (s.driver->needs_redraw(l->player) || s.driver->animation_running(l->player, "")))
            return 1;
    return 0;
}

// A Shift-JIS lead byte takes the byte after it, so the separator is matched only on whole
// characters. Tokens pair up as name and value, with values in thousandths: "speed", "1500" sets
// speed to 1.5 at once (time 0). With three tokens, the third is ignored.
void apply_emote_variable_list(EmoteDriver& d, EmotePlayerHandle p, std::string_view text)
{
    std::vector<std::string> tokens;
    std::string token;
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        const size_t unit = is_sjis_lead(c) && i + 1 < text.size() ? 2 : 1;
        const std::string_view u = text.substr(i, unit);
        i += unit;
        if (u == SEPARATOR) {
            tokens.push_back(token);
            token.clear();
        } else if (token.size() + u.size() <= TOKEN_LIMIT) {
            // Longer tokens are cut at a whole character.
            token += u;
        }
    }
    // A trailing token without its separator is ignored.
    for (size_t i = 1; i < tokens.size(); i += 2)
        d.set_variable(p, tokens[i - 1], float(double(leading_integer(tokens[i])) / 1000.0), 0.0f);
}

std::string emote_variable_list(EmoteDriver& d, EmotePlayerHandle p)
{
    std::string out;
    const int count = d.variable_count(p);
    for (int i = 0; i < count; ++i) {
        const std::string name = d.variable_name(p, i);
        const double value = double(d.variable_value(p, name)) * 1000.0;
        std::string entry = name;
        entry += SEPARATOR;
        entry += std::to_string(int64_t(std::trunc(value)));
        entry += SEPARATOR;
        if (out.size() + entry.size() > LIST_LIMIT)
            break;
        out += entry;
    }
    return out;
}

// When a name or number is given, an unfound layer ends the command with 0 and a refused name with
// -1. Without either, only flag and levels act, on every player. The steps run in a fixed order:
// animation, trigger, flag, enable, levels, transform, variables.
int cmd_emote_control(Engine& e, const BoundArguments& a)
{
    EmoteState& s = e.media.emote;
    const int name_id = EMOTE_CONTROL["name"];
    const bool suffix = a.has(EMOTE_CONTROL["number"]);
    EmoteLayer* layer = nullptr;
    if (a.has(name_id) || suffix) {
        std::unique_ptr<EmoteAttachment>* attachment = nullptr;
        const int found = addressed_layer(e, a, name_id, attachment);
        if (found < 0)
            return -1;
        if (found == 0)
            return 0;
        layer = emote_layer_of(attachment);
    }
    // Null when the layer has no player or no driver exists yet; only flag and levels act without
    // it.
    EmoteLayer* with_player = layer && layer->player && s.driver ? layer : nullptr;
    const float time = float(a.number_or(EMOTE_CONTROL["time"], 0));
    const std::string animation(a.text(EMOTE_CONTROL["animation"]));
    const bool has_animation = a.has(EMOTE_CONTROL["animation"]);

    // Starting comes before stopping, so one call with both modes starts and then stops the same
    // name.
    if (with_player && has_animation) {
        EmoteDriver& d = *s.driver;
        if (auto mode = a.number(EMOTE_CONTROL["start_mode"])) {
            if (*mode == 1)
                start_mode_1(d, *with_player, animation);
            else if (*mode == 2)
                start_mode_2(d, *with_player, animation, time,
                             float(a.number_or(EMOTE_CONTROL["weight"], 100)) / 100.0f);
        }
        if (auto mode = a.number(EMOTE_CONTROL["stop_mode"])) {
            if (*mode == 1) {
                d.stop_animation(with_player->player, sjis_to_utf8(animation));
                if (with_player->track)
                    with_player->track->clear();
            } else if (*mode == 2) {
                stop_mode_2(d, *with_player, animation, time);
            }
        }
    }
    if (with_player && a.number_or(EMOTE_CONTROL["trigger"], 0) == 1)
        s.driver->trigger(with_player->player);
    // The flag is kept on the layer as well as sent to the driver. for_scope only reaches players,
    // so s.driver exists here.
    if (auto v = a.number(EMOTE_CONTROL["flag"])) {
        const uint8_t flag = *v != 0 ? 1 : 0;
        for_scope(s, suffix, layer, [&](EmoteLayer& l) {
            l.flag = flag;
            s.driver->set_flag(l.player, flag);
        });
    }
    if (with_player)
        if (auto v = a.number(EMOTE_CONTROL["enable"]))
            s.driver->set_enabled(with_player->player, *v != 0);
    constexpr int LEVELS[] = {EMOTE_CONTROL["level_1"], EMOTE_CONTROL["level_2"], EMOTE_CONTROL["level_3"]};
    for (int i = 0; i < 3; ++i) {
        if (auto v = a.number(LEVELS[i])) {
            const float level = level_of(*v);
            for_scope(s, suffix, layer, [&](EmoteLayer& l) {
                l.level[i] = level;
                s.driver->set_level(l.player, i, level);
            });
        }
    }
    if (with_player) {
        // A nonzero value sets five values, with defaults 0, 1, 1, 1, 1; zero clears the
        // transform.
        if (auto v = a.number(EMOTE_CONTROL["transform"])) {
            if (*v != 0) {
                const float values[5] = {float(a.number_or(EMOTE_CONTROL["transform_1"], 0)),
                                         float(a.number_or(EMOTE_CONTROL["transform_2"], 1)),
                                         float(a.number_or(EMOTE_CONTROL["transform_3"], 1)),
                                         float(a.number_or(EMOTE_CONTROL["transform_4"], 1)),
                                         float(a.number_or(EMOTE_CONTROL["transform_5"], 1))};
                s.driver->set_transform(with_player->player, values);
            } else {
                s.driver->clear_transform(with_player->player);
            }
        }
        // Both are reference arguments to array variables. The count is the smallest of
        // pair_count, either array's element count and 256. A missing name element gives an empty
        // name, and unlike a variable list these changes fade over the scaled time.
        const int names_id = EMOTE_CONTROL["names"], values_id = EMOTE_CONTROL["values"];
        if (a.has(names_id) && a.has(values_id)) {
            const uint32_t names = bound_reference(e, names_id).variable;
            const uint32_t values = bound_reference(e, values_id).variable;
            int64_t count = a.number_or(EMOTE_CONTROL["pair_count"], 0);
            auto elements = [&](uint32_t v) {
                return v < e.vm.variables.size() ? int64_t(e.vm.variables[v].element_count) : int64_t{0};
            };
            count = std::min({count, elements(names), elements(values), int64_t{256}});
            for (int64_t i = 0; i < count; ++i) {
                const std::string* name = get_string_element(e, names, i);
                s.driver->set_variable(with_player->player, name ? *name : std::string(),
                                       float(get_real_element(e, values, i)), time * TIME_SCALE);
            }
        }
        if (a.has(EMOTE_CONTROL["variable_list"]))
            apply_emote_variable_list(*s.driver, with_player->player, a.text(EMOTE_CONTROL["variable_list"]));
    }
    return 0;
}

// Unknown layers, and calls without a result argument, return 0 without writing. Only the first
// query kind present is answered, in the order busy, running, exists, list. A layer without a
// player, or with no driver yet, answers 0 or an empty list.
int cmd_emote_query(Engine& e, const BoundArguments& a)
{
    EmoteState& s = e.media.emote;
    std::unique_ptr<EmoteAttachment>* attachment = nullptr;
    const int found = addressed_layer(e, a, EMOTE_QUERY["name"], attachment);
    if (found <= 0)
        return found < 0 ? -1 : 0;
    const int result_id = EMOTE_QUERY["result"];
    if (!a.has(result_id))
        return 0;
    const ReferenceRegisters ref = bound_reference(e, result_id);
    EmoteLayer* layer = emote_layer_of(attachment);
    const EmotePlayerHandle p = layer && s.driver ? layer->player : 0;
    const bool has_animation = a.has(EMOTE_QUERY["animation"]);
    const std::string animation = sjis_to_utf8(a.text(EMOTE_QUERY["animation"]));
    auto number = [&](bool v) { return set_numeric_element(e, ref.variable, ref.element, int64_t(v ? 1 : 0)) < 0 ? -1 : 0; };

    if (a.has(EMOTE_QUERY["player_busy"]))
        return number(p && s.driver->busy(p));
    if (a.has(EMOTE_QUERY["animation_running"]))
        return number(p && s.driver->animation_running(p, has_animation ? animation : std::string()));
    if (a.has(EMOTE_QUERY["animation_exists"]))
        return number(p && has_animation && s.driver->animation_exists(p, animation));
    if (a.has(EMOTE_QUERY["variable_list"]))
        return set_string_element(e, ref.variable, ref.element, p ? emote_variable_list(*s.driver, p) : std::string()) < 0
                   ? -1
                   : 0;
    return 0;
}

}  // namespace zv
