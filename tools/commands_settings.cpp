// kymlor get, set, mask and config.
#include "commands.h"
#include "errors.h"
#include "output_files.h"
#include "session.h"
#include "settings_table.h"
#include "tool_settings.h"

#include "KymlorSdk.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace kymlor_tool {

namespace {

// Returns a copy of the table entry. An unknown name is a usage error.
Setting lookUp(const std::string& name, std::string_view command)
{
    const auto setting = findSetting(name);
    if (!setting)
        throw UsageError("no setting '" + name + "'; see kymlor " + std::string(command) + " --help");
    return *setting;
}

} // namespace

int runGet(const Arguments& args)
{
    std::vector<Setting> wanted;
    // Every name is checked before the camera is opened, so a bad or write-only name fails without
    // touching the device.
    for (const std::string& name : args.positional()) {
        Setting s = lookUp(name, "get");
        if (s.read == nullptr)
            throw UsageError(std::string(s.name) + " cannot be read, only set");
        wanted.push_back(s);
    }
    Session session(deviceOption(args));
    // With no names given, every readable setting is listed.
    if (wanted.empty()) {
        // Every readable setting; one that this camera refuses is noted and
        // the listing goes on.
        for (const Setting& s : settings()) {
            if (s.read == nullptr)
                continue;
            std::string value;
            try {
                value = s.read(session, s);
            } catch (const ToolError& e) {
                value = "n/a";
                session.clearErrors();
            }
            std::string name(s.name);
            // Padded to 22 columns; a name longer than 22 characters is cut to 22.
            name.resize(22, ' ');
            std::cout << name << value << "\n";
        }
        return kExitOk;
    }
    // With names given, only the values are printed, one per line, in the order asked; a name
    // given twice prints twice. A read failure here ends the command.
    for (const Setting& s : wanted)
        std::cout << s.read(session, s) << "\n";
    return kExitOk;
}

int runSet(const Arguments& args)
{
    const auto& words = args.positional();
    // Needs a nonzero even count of words: "gain 5 exposure" is refused.
    if (words.empty() || words.size() % 2 != 0)
        throw UsageError("takes pairs of NAME VALUE; see kymlor set --help");
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 0; i < words.size(); i += 2)
        pairs.emplace_back(words[i], words[i + 1]);
    // All pairs are parsed before the camera opens, so one bad value stops the command before
    // anything is changed.
    const auto changes = parseSettingChanges(pairs);
    Session session(deviceOption(args));
    // What kymlor keeps itself goes to its file, also when a later change
    // fails: the library likewise stores what was set before the failure.
    StoredValues forTheFile;
    // Writes only when something was collected, then clears, so calling it again does nothing.
    auto store = [&] {
        if (!forTheFile.empty())
            storeToolSettings(session.camera(), forTheFile);
        forTheFile.clear();
    };
    try {
        for (const SettingChange& change : changes) {
            const Setting& s = change.setting;
            applySettingChange(session, change);
            // The value read back from the camera is shown and stored when the setting is
            // readable, so the camera's own value wins over the typed text. A write-only setting
            // uses the given text.
            const std::string now = s.read ? s.read(session, s) : change.text;
            if (s.keeper == Keeper::Tool)
                forTheFile.emplace_back(std::string(s.name), now);
            std::cout << s.name << " = " << now
                      << (s.keeper == Keeper::None ? " (not stored)" : "")
                      << "\n";
        }
    } catch (...) {
        store();
        throw;
    }
    store();
    return kExitOk;
}

int runMask(const Arguments& args)
{
    const auto& words = args.positional();
    const std::string action = words.empty() ? "" : words[0];
    const bool update = action == "update";
    // "update" needs dark or white; "save" and "load" need exactly one FILE. For example, "mask
    // update gray" and "mask save" are refused.
    if (update ? words.size() != 2 || (words[1] != "dark" && words[1] != "white")
               : (action != "save" && action != "load") || words.size() != 2)
        throw UsageError("takes: update dark|white, save FILE or load FILE; see kymlor mask --help");
    // save and load refuse setting options and --save, and load also refuses --load. update may
    // take all of them.
    if (!update && (!args.settings().empty() || (action == "load" && args.has("load")) || args.has("save")))
        throw UsageError(action + " takes no setting options and no --save; see kymlor mask --help");
    const auto changes = parseSettingChanges(args.settings());
    // Both target files are checked before the camera opens.
    if (action == "save")
        if (const std::string problem = writeProblem(words[1]); !problem.empty())
            throw ToolError(kExitFailed, "cannot write " + words[1] + ": " + problem);
    if (auto save = args.value("save"))
        if (const std::string problem = writeProblem(*save); !problem.empty())
            throw ToolError(kExitFailed, "cannot write " + *save + ": " + problem);

    Session session(deviceOption(args));
    const int h = session.handle();
    // Runs before the action, so "mask save out --load in" loads one file and then saves it to
    // another.
    if (auto load = args.value("load"))
        session.call("loading mask file " + *load, [&] { return Kymlor_LoadMaskFile(h, load->c_str()); });

    if (action == "load") {
        session.call("loading mask file " + words[1], [&] { return Kymlor_LoadMaskFile(h, words[1].c_str()); });
        std::cout << words[1] << ": mask file loaded (dark and white references, 8 and 16 bits)\n";
        return kExitOk;
    }
    if (action == "save") {
        session.call("saving mask file " + words[1], [&] { return Kymlor_SaveMaskFile(h, words[1].c_str()); });
        std::cout << "wrote " << words[1] << " (" << fileSize(words[1]) << " bytes)\n";
        return kExitOk;
    }

    // update: a whole-sensor frame (of the model the library is built for)
    // becomes the reference.
    int th = 0, ehs = 0, eh = 0, tv = 0, evs = 0, ev = 0;
    // Read so that th and tv are passed back unchanged when the full window is set below.
    session.call("reading the capture window", [&] { return Kymlor_GetCaptureWindowEx(h, &th, &ehs, &eh, &tv, &evs, &ev); });
    KymlorCameraInfo info{};
    info.size = sizeof info;
    session.call("reading the sensor size", [&] { return Kymlor_GetCameraInfo(h, &info); });
    // Offsets 0 and the sensor's maximum sizes make the window cover the whole sensor.
    session.call("setting the full capture window",
                 [&] { return Kymlor_SetCaptureWindowEx(h, th, 0, info.maxWidth, tv, 0, info.maxHeight); });
    applyCaptureOptions(session, args, changes);
    // dark selects 0 and white selects 1 for the update call.
    const int which = words[1] == "dark" ? 0 : 1;
    // The snapshot must come first: it provides the frame that the next call turns into the
    // reference.
    session.call("taking the " + words[1] + " frame", [&] { return Kymlor_SnapShot(h, nullptr, 0, 1); });
    session.call("making it the " + words[1] + " reference", [&] { return Kymlor_UpdateMaskData(h, which); });
    std::cout << words[1] << " reference taken (" << Kymlor_GetColorMode(h) << "-bit mode)\n";
    if (auto save = args.value("save")) {
        session.call("saving mask file " + *save, [&] { return Kymlor_SaveMaskFile(h, save->c_str()); });
        std::cout << "wrote " << *save << " (" << fileSize(*save) << " bytes)\n";
    } else {
        std::cout << "note: the reference lasts only while this command runs; add --save FILE to keep it\n";
    }
    return kExitOk;
}

int runConfig(const Arguments& args)
{
    const auto& words = args.positional();
    if (words.size() != 2 || words[0] != "load")
        throw UsageError("takes: load FILE; see kymlor config --help");
    const std::string& file = words[1];
    Session session(deviceOption(args));
    // Cleared so that no earlier error code lingers; the load's result is judged by its return
    // value.
    session.clearErrors();
    // A file that cannot be read leaves no error code: say why here.
    if (!Kymlor_LoadConfigFileA(session.handle(), file.c_str()))
        throw ToolError(kExitFailed, "cannot read defect list " + file);
    const std::uintmax_t size = fileSize(file);
    // Each defect takes 8 bytes; for example, 80 bytes give 10 pixels, and 83 bytes give 10 pixels
    // plus the note.
    std::cout << file << ": " << size / 8 << " defective pixels" << (size % 8 ? " (trailing bytes ignored)" : "") << "\n";
    return kExitOk;
}

} // namespace kymlor_tool
