// tamarisk-convert: word vectors from one shared file form into another; run
// it without arguments for the usage.
#include "base/stdout.h"
#include "convert/convert.h"

int main(int argc, char **argv) { return tamarisk::RunChecked("tamarisk-convert", tamarisk::ConvertMain, argc, argv); }
