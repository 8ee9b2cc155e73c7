// The start-up of compiled_script: the "argv" array, the call of the script, the error report,
// the end-of-run sweep and the final check of standard output.
#include "js.h"

#include <cstring>
#include <iostream>
#include <string>

namespace js {

int run_program(int argc, char** argv, callable& body) {
    int exit_code = 0;
    arg_list own_args;
    auto argv_array = std::make_unique<array>("argv");
    for (int index = 0; index < argc; ++index) {
        argv_array->push(new value(std::string(argv[index])));
    }
    own_args.push(argv_array.get());

    try {
        const std::string format = arg_format(static_cast<unsigned>(own_args.size()));
        const std::unique_ptr<arg_list> args(make_args(format.c_str(), argv_array.get()));
        body.call(args.get());
    } catch (js_exception error) {
        for (const std::string& line : {"message: " + std::string(error.get_message()),
                                        "file: " + std::string(error.get_file()),
                                        "line: " + std::to_string(error.get_line())}) {
            write_output(line + '\n');
            flush_output();
        }
        exit_code = 1;
    } catch (...) {
        // Standard error is tied to standard output, whose pending lines it would flush first; this
        // flush keeps the reason if they cannot be written.
        flush_output();
        std::cerr << "unknown exception...\n" << std::flush;
        exit_code = 1;
    }

    // The array goes before the sweep, so that whatever its values still release is swept as well.
    argv_array.reset();
    release_objects();

    // Output that never reached standard output (a full device, a closed stream) must not end
    // in success; the script's own report, if any, has been written by now.
    flush_output();
    const int reason = take_output_error();
    if (std::cout.fail()) {
        std::cerr << "compiled_script: cannot write to standard output";
        if (reason != 0) std::cerr << ": " << std::strerror(reason);
        std::cerr << '\n' << std::flush;
        exit_code = 1;
    }
    return exit_code;
}

}  // namespace js
