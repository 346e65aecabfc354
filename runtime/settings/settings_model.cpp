/*
 * Owns the settings record and its tables, and turns raw stored values into usable ones when they
 * are read, leaving the record itself unchanged.
 */
#include "runtime/settings/settings_model.h"

cfg_t cfg;

const settings_res ress[SETTINGS_RESS] = {
    {0, "Match window"}, {240, "240p (original)"}, {480, "480p"},        {540, "540p"},
    {720, "720p"},       {960, "960p"},            {1080, "1080p"},      {1440, "1440p"},
    {2160, "2160p (4K)"}, {2880, "2880p (5K)"},    {4320, "4320p (8K)"},
};
const char* const looks[3] = {"Classic", "Modern", "Performance"};

int settings_res_lines(int window_height) {
    int i = cfg.res >= 0 && cfg.res < SETTINGS_RESS ? cfg.res : 0;
    return ress[i].lines == 0 ? window_height : ress[i].lines;
}

int settings_sfxboost(void) {
    return cfg.sfxboost < 0 ? 0 : cfg.sfxboost > 24 ? 24 : cfg.sfxboost;
}

// Falls back instead of clamping: a stored 5 gives 1, not 2.
int settings_musicend(void) {
    return cfg.musicend >= 0 && cfg.musicend <= 2 ? cfg.musicend : 1;
}
