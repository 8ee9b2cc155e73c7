// The script compiled into compiled_script: its body prints "Hello, World!".
#include "js.h"

script the_script;

value script::call(arg_list*) {
    {
        const auto greeting = std::make_unique<value>(std::string("Hello, World!"));
        const std::string format = arg_format(1);
        const std::unique_ptr<arg_list> args(make_args(format.c_str(), greeting.get()));
        js::print(args.get());
    }
    return value();
}

callable* script::clone() { return new script(); }
