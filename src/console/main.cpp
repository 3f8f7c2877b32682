#include <cstdio>
#include <cstring>

#include "files_command.h"
#include "language.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "template") == 0) return RunTemplateCommand(argc - 1, argv + 1);
    if (argc > 1 && std::strcmp(argv[1], "label") == 0) return RunLabelCommand(argc - 1, argv + 1);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s v%c%c%c%c%c%c%c%c\n", velmora::GetText("AppName", "Velmora").c_str(),
                        '2', '0', '2', '5', '0', '3', '0', '5');
            return 0;
        }
    }
    std::printf("velmora: nothing to do yet\n");
    return 0;
}
