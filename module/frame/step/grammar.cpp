// The grammar descriptor: a static template pointing at the vocabulary tables,
// copied into the host's own pool for each step.
#include "frame/step/grammar.h"

#include "frame/host/core.h"

// The order is by character code, which settles the less obvious places: a name ending in $ comes
// right after the same name without it, digits come before letters (ARR2 before ARRACTIVATION),
// and the underscore comes after the letters, so _ALL_ follows YES and _CHARACTER_ precedes
// _CHAR_. A new keyword has to be put in by the same rule. Alternative spellings such as CONF and
// CONFIDENCE are separate entries.
extern const char* const kGrammarKeywords[] = {
    "ACROSS", "ACROSS$", "ADJRESID", "ALT", "ANALYZE", "ANNO", "ANNO$", "ANNOTATE",
    "ARR", "ARR2", "ARRACTIVATION", "ARRHENIUS", "ARRHENIUS2", "ARRNELSON", "BINOMIAL", "BOXES",
    "BOXPLOT", "BOXWIDTH", "BOXWIDTH$", "BOXWIDTHSCALE", "BOXWIDTHSCALE$", "BY", "CA", "CA$",
    "CAXES", "CAXES$", "CAXIS", "CB", "CB$", "CBOX", "CBOX$", "CBOXES",
    "CBOXFILL", "CCENBIN", "CCENSOR", "CDF", "CEN", "CENBIN", "CENCOLOR", "CENSOR",
    "CENSORED", "CENSYMBOL", "CFILL", "CFILLH", "CFIT", "CFR", "CFR$", "CFRAME",
    "CFRAMENLEG", "CFRAMESIDE", "CFRAMETOP", "CGRID", "CH", "CH$", "CHAR", "CHARACTER",
    "CHEADER", "CHREF", "CLASS", "CLASSES", "COMBINE", "CONF", "CONFIDENCE", "CONTROL",
    "CONVERGE", "CONVH", "CORRB", "COUNT", "COV", "COVB", "COVS", "CPLOTFIT",
    "CS", "CS$", "CSREF", "CT", "CT$", "CTEXT", "CV", "CV$",
    "CVREF", "D", "DATA", "DEBUG", "DEBUG$", "DEFPCTLIST", "DEFPCTLIST$", "DES",
    "DES$", "DESCENDING", "DESCRIPTION", "DIST", "DISTRIBUTION", "DOWN", "DOWN$", "DRESID",
    "DURVOMATICS", "ELIMINATE", "ENDPOINTS", "EV", "EXP", "EXP$", "EXPONENTIAL", "EXPOSURE",
    "EXPRANK", "EXTREME", "FIT", "FITTYPE", "FMODE", "FMODES", "FONT", "FORMATTED",
    "FREQ", "FREQUENCY", "GAMMA", "GOUT", "GRESID", "HAXIS", "HEADER", "HEIGHT",
    "HLO", "HLOWER", "HOFFSET", "HREF", "HREFLAB", "HREFLABEL", "HREFLABELS", "HREFLABPOS",
    "HUP", "HUPPER", "I", "INBORDER", "INDINC", "INFONT", "INHEIGHT", "INITIAL",
    "INSET", "INTERCEPT", "INTERNAL", "INTERPOLATE", "INTERSECT", "INTERTILE", "INTERVAL", "INTINIT",
    "ITPRINT", "ITPRINTEM", "JITTER", "JOIN", "KEEP", "KM", "LAWLESS", "LAXIS",
    "LBOXES", "LEFT", "LEGEND", "LFIT", "LGRID", "LH", "LH$", "LHREF",
    "LIFELOWER", "LIFEREF", "LIFEUPPER", "LIKELIHOOD", "LINEAR", "LINIT", "LLOG", "LLOGISTIC",
    "LLOGIT", "LLOWER", "LNORM", "LNORM10", "LOCATION", "LOG", "LOGINTERVALS", "LOGISTIC",
    "LOGIT", "LOGLOG", "LOGLOGISTIC", "LOGNORMAL", "LOGNORMAL10", "LOGSCALE", "LPLOTFIT", "LRCI",
    "LRCL", "LRCLPER", "LREF", "LREFLAB", "LREFLABEL", "LREFLABELS", "LS", "LSREF",
    "LSXY", "LSYX", "LUPPER", "LV", "LV$", "LVREF", "MAKE", "MAXIT",
    "MAXITEM", "MAXITER", "MAXITEREM", "MCFDIFF", "MCFDIFFS", "MCFLEGEND", "MCFPLOT", "MEAN",
    "MEDIANS", "MEDRANK", "MEDRANK1", "MINORLOGGRID", "MISSING1", "MISSING2", "MKM", "MLE",
    "MLEGEND", "MLGRID", "MODEL", "MPGRID", "MPLOT", "N", "NA", "NAME",
    "NAMELEN", "NCOL", "NCOLS", "NELSON", "NELSONAALEN", "NENTER", "NEVENTS", "NEVENTS1",
    "NEVENTS2", "NFAIL", "NHTICK", "NLASTCENSOR", "NO", "NOCENPLOT", "NOCENPRINT", "NOCENPRINT$",
    "NOCL", "NOCONF", "NOCS", "NOCS$", "NOEXCLUDE", "NOEXCLUDE$", "NOFIT", "NOFITLINE",
    "NOFRAME", "NOGRID", "NOHLABEL", "NOHTICK", "NOINSET", "NOINT", "NOLEGEND", "NOLIFELABEL",
    "NOLIFETICK", "NOLLABEL", "NOLTICK", "NONE", "NOPCTILE", "NOPCTILES", "NOPLABEL", "NOPOLISH",
    "NOPPLEGEND", "NOPPOS", "NOPRINT", "NOPROBLABEL", "NOPROBTICK", "NOPTICK", "NORMAL", "NORMALCL",
    "NORPLEGEND", "NOSLABEL", "NOSTICK", "NOSTRESSLABEL", "NOSTRESSTICK", "NOTSORTED", "NOVAR", "NOVARIANCE",
    "NOVLABEL", "NOVTICK", "NPINTERVALS", "NPOINTS", "NRISK", "NROW", "NROWS", "NSTICK",
    "NSTRESSTICK", "NTICK", "NUMERIC", "NUNITS", "NUNITS1", "NUNITS2", "NVTICK", "OBSTATS",
    "ORDER", "ORDER1", "ORDER2", "OUT", "OVERLAY", "PARM", "PARMS", "PAXISLABEL",
    "PCNTLLOWER", "PCNTLUPPER", "PCONFPLT", "PCTLIST", "PCTLOWER", "PCTUPPER", "PER", "PERCENT",
    "PERCENTILES", "PINTERVALS", "PLCL", "PLOTCOLOR", "PLOTDATA", "PLOTFIT", "PLOTMODES", "PLOTSYMBOL",
    "PLOWER", "POINT", "POINTWISE", "POISSON", "POS", "POS$", "POSITION", "POW",
    "POWER", "PPLEGEND", "PPLOT", "PPLOTLEGEND", "PPOS", "PPOSCOLOR", "PPOSSYMBOL", "PPOUT",
    "PREDICT", "PREF", "PREFLAB", "PREFLABEL", "PREFLABELS", "PRINTPROBS", "PROBABILITY", "PROBLIST",
    "PROBPLOT", "PROBREF", "PSTABLE", "PUPPER", "Q", "QUANTILE", "QUANTILES", "RALPHA",
    "RCENCOLOR", "RCENSYMBOL", "READOUT", "RECURRENCE", "RECURRENCES", "REFPOINT", "REGRESSION", "RELATION",
    "RELATIONPLOT", "RESID", "RESIDADJ", "RESIDALPHA", "RIGHT", "ROTATE", "RP", "RP$",
    "RPLEGEND", "RPLOT", "RPLOTLEGEND", "RSQUARE", "SCALE", "SCINIT", "SHAPE", "SHINIT",
    "SHOWMULTIPLES", "SIMUL", "SIMULTANEOUS", "SINGULAR", "SLOWER", "SQUARE", "SREF", "SREFLAB",
    "SREFLAB$", "SREFLABEL", "SREFLABEL$", "SREFLABELS", "SREFLABPOS", "SRESID", "STEP", "STRESSLOWER",
    "STRESSUPPER", "SUPPER", "SURV", "SURVIVAL", "SURVTIME", "T", "THRESHOLD", "TO",
    "TOLERANCE", "TOLLIKE", "TOLPROB", "TRUNCATE", "TURNVLABEL", "TURNVLABEL$", "TURNVLABELS", "TYPE",
    "TYPE$", "UNCENSORED", "UNITID", "VARIANCE", "VARMETHOD2", "VAXIS", "VAXISLABEL", "VLO",
    "VLOWER", "VOFFSET", "VREF", "VREFLAB", "VREFLABEL", "VREFLABELS", "VREFLABPOS", "VUP",
    "VUPPER", "WALDCL", "WAXIS", "WB", "WEIBAYES", "WEIBULL", "WFIT", "XBETA",
    "XCENTER", "XCENTER$", "YES", "_ALL_", "_CHARACTER_", "_CHAR_", "_NUMERIC_",
};
// The count is derived here because the header declares the array without a bound, so sizeof works
// only where the initializer is visible. Adding a keyword updates it without further edits. The
// type is 16 bits wide, which limits the table to 65535 entries.
extern const uint16_t kGrammarKeywordCount = sizeof kGrammarKeywords / sizeof kGrammarKeywords[0];

namespace {

// Descriptor flags of the host's own pool: not zero-filled, the template is copied whole.
constexpr uint32_t kDescriptorPoolFlags = 0x2004;
constexpr int32_t kStatusSetupNoMemory = 1016;

// Starts from a zeroed descriptor, so members that are not assigned below are zero. That matters
// because the copy for a step goes into memory that the pool does not clear: what this function
// leaves at zero is zero in the copy as well.
grammar_descriptor make_template() {
  grammar_descriptor d{};
  d.format = 1;
  d.statement_count = kGrammarStatementCount;
  d.keyword_count = kGrammarKeywordCount;
  d.statements = kGrammarStatements;
  d.keywords = kGrammarKeywords;
  d.token_classes = 19;
  return d;
}

// The initializer is an ordinary function call that reads kGrammarStatementCount, which is defined
// elsewhere. That count therefore needs a constant initializer of its own; otherwise the order in
// which source files are initialized would decide what is stored here.
const grammar_descriptor kTemplate = make_template();

}  // namespace

// Gives the address of the shared template itself, without allocating anything. It is const
// because a change made through it would show up in the descriptors built afterwards.
const grammar_descriptor* grammar_template() { return &kTemplate; }

// The caller gets a descriptor it may change without touching the template. The block belongs to
// the host's pool and is not released here. A null result has already been reported by ending the
// step, so the caller has only to stop.
grammar_descriptor* build_grammar_descriptor() {
  // Room is taken for the descriptor record alone. The statement and keyword tables stay where
  // they are, and the copy points at the same static arrays as the template. g_module.host must be
  // set by then, which pwl_main does.
  void* block = pool_allocate(g_module.host->pool, sizeof(grammar_descriptor), kDescriptorPoolFlags);
  if (block == nullptr) {
    // The step is ended before returning, and the return still follows, so a null block is not
    // written to if the host call comes back.
    host_end_step(kStatusSetupNoMemory, 0);
    return nullptr;
  }
  grammar_descriptor* d = static_cast<grammar_descriptor*>(block);
  *d = kTemplate;
  return d;
}
