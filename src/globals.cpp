#include "globals.h"

namespace tamarisk {

char train_file[kMaxName];
char output_file[kMaxName];
char triplet_file[kMaxName];
char synonym_file[kMaxName];
char antonym_file[kMaxName];
char save_vocab_file[kMaxName];
char read_vocab_file[kMaxName];
char output_theta_file[kMaxName];

long long layer1_size = 100;
int window = 5;
real sample = 1e-3f;
int hs = 0;
int negative = 5;
int num_threads = 12;
long long iter = 5;
int min_count = 5;
std::atomic<real> alpha{0.025f};
long long classes = 0;
int debug_mode = 2;
int binary = 0;
int cbow = 1;
real alpha_syn = 0.025f;
real alpha_ant = 0.001f;
real alpha_rel = 0.01f;
real belta_syn = 0.7f;
real belta_ant = 0.2f;
real belta_rel = 0.8f;

void ResetSettings() {
  static const char *const names[] = {train_file,      output_file,     triplet_file,     synonym_file,
                                      antonym_file,    save_vocab_file, read_vocab_file, output_theta_file};
  for (const char *name : names) const_cast<char *>(name)[0] = 0;
  layer1_size = 100;
  window = 5;
  sample = 1e-3f;
  hs = 0;
  negative = 5;
  num_threads = 12;
  iter = 5;
  min_count = 5;
  SetAlpha(0.025f);
  classes = 0;
  debug_mode = 2;
  binary = 0;
  cbow = 1;
  alpha_syn = 0.025f;
  alpha_ant = 0.001f;
  alpha_rel = 0.01f;
  belta_syn = 0.7f;
  belta_ant = 0.2f;
  belta_rel = 0.8f;
}

}  // namespace tamarisk
