/*
 * Adds the device choice to a program's command table by changing the entries in place. Each named
 * command gets the --device option and a new run function that chooses the device first and then
 * calls the old one. DevicesEntry builds the listing command and offers --details only when it is
 * given a reader.
 */
#include "shell/device/device_entries.h"

#include <algorithm>

namespace shell {

CommandOption DeviceOption() {
    return {"--device",
            {u"SERIAL", u"SERIJSKI_BROJ"},
            {u"the device to work on: its serial or bus id (devices lists them)",
             u"uređaj na kojem se radi: serijski broj ili bus id (devices ih ispisuje)"}};
}

void AddDeviceChoice(Program& program, std::initializer_list<std::string_view> commands) {
    const std::string_view name = program.name;
    for (Command& command : program.commands) {
        // A name in `commands` that the table lacks is passed over without a word.
        if (std::find(commands.begin(), commands.end(), command.name) == commands.end()) {
            continue;
        }
        command.options.push_back(DeviceOption());
        // Wraps the run function the entry has at this moment, so it must be set before this call;
        // one assigned later would drop the choice. `name` is a view, so the text behind
        // program.name must outlive the commands.
        command.run = [run = command.run, name](const CommandLine& line) {
            if (const int refused =
                    ChooseDeviceOrRefuse(line.Value("--device").value_or(""), name, stderr);
                refused != 0) {
                return refused;
            }
            return run(line);
        };
    }
}

Command DevicesEntry(const DetailsReader& details) {
    Command command{
        .name = "devices",
        .summary = {u"lists the devices attached: serial, place, whether another program holds "
                    u"each",
                    u"ispisuje priključene uređaje: serijski broj, mjesto, koristi li ga drugi "
                    u"program"},
        .example = {u"devices --json", u"devices --json"},
        .outputs = kJsonOutput,
    };
    if (details) {
        command.options.push_back({"--details",
                                   {},
                                   {u"adds the OIB and URL each free device holds",
                                    u"dodaje OIB i URL koje sadrži svaki slobodan uređaj"}});
    }
    command.run = [details](const CommandLine& line) {
        return RunDevicesCommand(line.Json(), line.Has("--details") ? details : DetailsReader(),
                                 stdout);
    };
    return command;
}

}  // namespace shell
