#pragma once
// `velmora template ...` and `velmora label ...`: a view of the template and layout files for
// people and scripts. argv[0] is the command word ("template" or "label").
int RunTemplateCommand(int argc, char** argv);
int RunLabelCommand(int argc, char** argv);
