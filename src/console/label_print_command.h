#pragma once
// `velmora label print TEMPLATE ...`: prints a template's label with given or sample device
// values on a CUPS queue, or writes it as PDF or PNG, so a new layout can be checked without a
// camera. argv[0] is "print".
int RunLabelPrintCommand(int argc, char** argv);
