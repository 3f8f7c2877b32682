#pragma once
// `velmora qr TEXT -o FILE.png [--scale N]` and `velmora code128 TEXT -o FILE.png [--height N]`:
// the label symbols as image files a scanner can read. argv[0] is the command word.
int RunQrCommand(int argc, char** argv);
int RunCode128Command(int argc, char** argv);
