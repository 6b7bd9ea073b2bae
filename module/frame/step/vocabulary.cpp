// The vocabulary of every statement: keywords, option ids, statement_flag
// numbers, value forms and range checks. The option readers of each statement
// read these ids; an id means something only within its own statement kind.
#include "frame/step/grammar.h"

namespace {

using namespace grammar_build;

// ---- Shared choices ----------------------------------------------------------

constexpr grammar_option kOrderChoices[] = {
    value("FREQ", 1), value("DATA", 2), value("INTERNAL", 3), value("FORMATTED", 4)};
// MODEL numbers its ORDER= choices its own way.
constexpr grammar_option kModelOrderChoices[] = {
    value("DATA", 1), value("FORMATTED", 2), value("FREQ", 3), value("INTERNAL", 4)};
// A names string lists the accepted spellings, separated by blanks: NA and NELSONAALEN are one
// choice. These numbers start at 0, so by value alone EXPRANK cannot be told from a zeroed
// setting.
constexpr grammar_option kPposChoices[] = {value("EXPRANK", 0), value("MEDRANK", 1), value("MEDRANK1", 2),
                                          value("KM", 3), value("MKM", 4), value("NA NELSONAALEN", 5)};
// The codes agree with those of MODEL's RELATION= below, so a code means the same relation in
// both. Keep the two lists in step; MODEL merely accepts ARRNELSON as one more spelling.
constexpr grammar_option kRelationChoices[] = {value("ARR ARRHENIUS", 1), value("LINEAR", 2),
                                              value("POW POWER LOG", 3),
                                              value("ARR2 ARRHENIUS2 ARRACTIVATION", 4), value("LOGISTIC", 5)};
constexpr grammar_option kModelRelationChoices[] = {
    value("ARR ARRHENIUS ARRNELSON", 1), value("LINEAR", 2), value("POW POWER LOG", 3),
    value("ARR2 ARRHENIUS2 ARRACTIVATION", 4), value("LOGISTIC", 5)};

// WEIBAYES(CONFIDENCE=c): the slot differs between ANALYZE and the plots.
constexpr grammar_option kWeibayesPlot[] = {probability("CONFIDENCE CONF", 80)};
// The plots cannot use 27 for this, because there it belongs to ANNOTATE=.
constexpr grammar_option kWeibayesAnalyze[] = {probability("CONFIDENCE CONF", 27)};

// The three FITTYPE= lists share one set of codes, with 4 and 5 not in use, and store into slot 12
// in each statement. A method has to keep its code across the lists, since the analysis behind the
// statements is shared. ANALYZE takes neither MODEL nor REGRESSION.
constexpr grammar_option kFitAnalyze[] = {value("MLE", 1), value("LSYX", 2), value("NONE", 3),
                                         with_sub(value("WEIBAYES WB", 6), kWeibayesAnalyze),
                                         value("LSXY LS", 7)};
constexpr grammar_option kFitProb[] = {value("MLE", 1),  value("LSYX", 2),
                                      value("NONE", 3), with_sub(value("WEIBAYES WB", 6), kWeibayesPlot),
                                      value("LSXY LS", 7), value("MODEL", 8)};
// Adds REGRESSION to the methods of PROBPLOT. Its WEIBAYES choice uses the plots' confidence slot,
// 80.
constexpr grammar_option kFitRel[] = {value("MLE", 1),          value("LSYX", 2),
                                     value("NONE", 3),         with_sub(value("WEIBAYES WB", 6), kWeibayesPlot),
                                     value("LSXY LS", 7),      value("MODEL", 8),
                                     value("REGRESSION", 9)};

// Flags and value slots are numbered apart, so equal numbers do not clash: in the common fit
// options MAXITER= stores into slot 13 while NOPOLISH sets flag 13. What must be unique is a flag
// among the flags, or a slot among the slots, of one statement.
constexpr grammar_option kLinit[] = {flag("LINIT", 31)};
constexpr grammar_option kScinit[] = {flag("SCINIT", 42)};
constexpr grammar_option kShinit[] = {flag("SHINIT", 43)};
// Slot 98 is read under the name kSlotNlastcensor in setup.cpp; the two numbers must agree.
constexpr grammar_option kReadout[] = {number("NLASTCENSOR", 98)};
// LREF= uses this list as well as HREF=, and PREF= uses the next one as well as VREF=. A plot that
// gives both options of a pair therefore has one INTERSECT flag for the two.
constexpr grammar_option kIntersectH[] = {flag("INTERSECT", 58)};
constexpr grammar_option kIntersectV[] = {flag("INTERSECT", 59)};
// PPLEGEND=NONE sets the same flag as NOPPLEGEND, and RPLEGEND=NONE the same as NORPLEGEND, so a
// reader tests one flag for either spelling.
constexpr grammar_option kLegendNone24[] = {flag("NONE", 24)};
constexpr grammar_option kLegendNone39[] = {flag("NONE", 39)};

// Label positions run from 1 to 4.
constexpr grammar_option label_position(const char* names, int16_t slot) {
  // Both ends are accepted. SREFLABPOS= is checked here by the parser, unlike HREFLABPOS= and
  // VREFLABPOS=, which are plain numbers so that a bad value can fall back to 1.
  return ranged(number(names, slot), RC_CLOSED, 1, 4);
}
// Iteration limits and counts: whole numbers from `lower` up to what an int holds.
constexpr grammar_option count(const char* names, int16_t slot, double lower) {
  // Values are stored as double numbers; the upper bound keeps a later conversion to a 32-bit
  // integer within range. MAXITER= passes 0 as its lower bound, so no iterations at all is a valid
  // request.
  return ranged(number(names, slot), RC_INTEGER, lower, 2147483647);
}
// n or (n, m): n into the first slot, m into the second.
constexpr grammar_option pair(const char* names, int16_t first, int16_t second, uint8_t range) {
  // MAXITEM=(50, 5), for example, puts 50 into slot 103 and 5 into slot 106. The kind of range is
  // set here but not its bounds, so a caller that asks for a range must fill in lower and upper
  // itself.
  grammar_option o = opt(names, VF_EQUALS, act(ACT_STORE_VALUE, first, SK_NUMBER),
                         act(ACT_STORE_VALUE, second, SK_NUMBER));
  o.range = range;
  return o;
}

// ---- Procedure statement and the statements that fill it ---------------------

constexpr grammar_option kProcOptions[] = {
    data_set("DATA", 3),
    ranged(number("NAMELEN", 13), RC_INTEGER, 20, 200),
    opt("GOUT", VF_EQUALS, act(ACT_CATALOGUE, 4, 5)),
};

// TRUNCATE= is a width: 0 stands for none given (16), and no formatted value
// is wider than the longest character value of a data set.
constexpr grammar_option kClassOptions[] = {
    ranged(opt("TRUNCATE", VF_OPT_VALUE, act(ACT_SET_FLAG, 2), act(ACT_STORE_VALUE, 14, SK_NUMBER)), RC_INTEGER, 0,
           32767),
};

// The code goes into slot 9 of the procedure statement, and 5 is not in use. procedure_setup
// depends on three of these numbers: 0 is its default, and 9 and 10 may go without a data set.
// LNORM and LNORM10 are separate distributions, not two spellings of one.
constexpr grammar_option kDistributions[] = {
    value("NORMAL", 0),      value("LNORM LOGNORMAL", 1),      value("WEIBULL", 2),
    value("EV EXTREME", 3),  value("EXPONENTIAL EXP", 4),          value("LOGISTIC LOGIT", 6),
    value("LLOGISTIC LLOGIT LOGLOGISTIC", 7),                 value("GAMMA", 8),
    value("POISSON", 9),     value("BINOMIAL", 10),           value("LNORM10 LOGNORMAL10", 11),
};

// ---- Fit options of ANALYZE, PROBPLOT and RPLOT -------------------------------

constexpr grammar_option kFitCommon[] = {
    with_modifiers(number("LOCATION INTERCEPT", 6), kLinit),
    with_modifiers(number("SCALE", 7), kScinit),
    with_modifiers(number("SHAPE", 8), kShinit),
    numbers("PCTLIST", 11),
    count("MAXITER MAXIT", 13, 0),
    positive("CONVERGE", 14),
    positive("SINGULAR", 15),
    probability("CONFIDENCE CONF", 16),
    numbers("SURVTIME", 17),
    number("THRESHOLD T", 20),
    probability("PSTABLE", 45),
    positive("CONVH", 108),
    flag("NOPOLISH", 13),
    flag("ITPRINT", 32),
    flag("LRCL", 33),
    flag("LRCLPER", 36),
    flag("NOPCTILE NOPCTILES", 40),
    with_sub(flag("READOUT", 41), kReadout),
    flag("PPOUT", 49),
    flag("CORRB", 50),
    flag("COVB", 51),
    flag("ITPRINTEM", 60),
    flag("PRINTPROBS", 61),
};

// Options of ANALYZE and PROBPLOT that RPLOT does not take.
constexpr grammar_option kProbAnalyze[] = {
    choice("ORDER1", 9, kOrderChoices),
    choice("ORDER2", 10, kOrderChoices),
    flag("MISSING1", 16),
    flag("MISSING2", 17),
    [] {
      // Both the iteration limit and the history step count from 1.
      grammar_option o = pair("MAXITEM MAXITEREM", 103, 106, RC_INTEGER);
      // The same bounds hold for both numbers of the pair. MAXITEM=0 is therefore out of range,
      // although MAXITER=0 is not.
      o.lower = 1;
      o.upper = 2147483647;
      return o;
    }(),
    number("TOLLIKE", 104),
    number("TOLPROB", 105),
    numbers("PROBLIST", 107),
};

// COUNT= takes two numbers with a slash between them: COUNT=5/100 stores 5 into slot 24 and 100
// into slot 21. PPOS= has slot 28 here but 92 on the plots, where 28 is already taken by NAME=.
constexpr grammar_option kAnalyzeOwn[] = {
    choice("FITTYPE FIT", 12, kFitAnalyze),
    form(opt("COUNT", VF_PAIR_SLASH, act(ACT_STORE_VALUE, 24, SK_NUMBER), act(ACT_STORE_VALUE, 21, SK_NUMBER)),
         VF_PAIR_SLASH),
    number("EXPOSURE", 22),
    form(number("PREDICT", 23), VF_PAREN),
    form(number("TOLERANCE", 26), VF_PAREN),
    choice("PPOS", 28, kPposChoices),
};

// ---- Options of PROBPLOT and RPLOT --------------------------------------------

constexpr grammar_option kNpintervalChoices[] = {
    opt("SIMULTANEOUS SIMUL", VF_OPT_PAREN, act(ACT_STORE_CONSTANT, -1, 1), act(ACT_STORE_VALUE, 111, SK_NUMBER),
        act(ACT_STORE_VALUE, 112, SK_NUMBER)),
    value("POINTWISE POINT", 2),
};
// The numbering goes on from NPINTERVALS=, which uses 1 and 2, so the two options have no code in
// common even though they store into different slots.
constexpr grammar_option kPintervalChoices[] = {value("PERCENTILES PER", 3), value("PROBABILITY CDF", 4),
                                               value("LIKELIHOOD LRCI", 5)};

// Options of every graph statement: its entry, annotation, frame, reference lines and colours.
constexpr grammar_option kGraphCommon[] = {
    text("DESCRIPTION DES DES$", 26, 256),
    data_set("ANNOTATE ANNO ANNO$", 27),
    text("NAME", 28, 256),
    name8("CFRAME", 30),
    name8("CTEXT CT CT$", 31),
    with_modifiers(numbers("HREF", 32), kIntersectH),
    number("LHREF LH LH$", 33),
    name8("CHREF CH CH$", 34),
    labels("HREFLABELS HREFLABEL HREFLAB", 35),
    with_modifiers(numbers("VREF", 36), kIntersectV),
    number("LVREF LV LV$", 37),
    name8("CVREF CV CV$", 38),
    labels("VREFLABELS VREFLABEL VREFLAB", 39),
    name8("CGRID", 41),
    name8("CAXIS CAXES CAXES$ CA CA$", 42),
    name8("CFRAMETOP", 43),
    flag("INBORDER", 18),
    flag("NOCONF NOCL", 21),
    flag("NOGRID", 22),
    flag("NOFRAME", 23),
    flag("TURNVLABELS TURNVLABEL TURNVLABEL$", 28),
    flag("NOCENPLOT", 29),
    flag("MINORLOGGRID MLGRID", 35),
    flag("CCENBIN", 53),
    flag("SQUARE", 62),
    name8("CFRAMESIDE", 44),
    integer("LGRID", 48),
    number("WAXIS", 49),
    // The readers check these positions and fall back to 1 with a warning.
    number("VREFLABPOS", 52),
    number("HREFLABPOS", 53),
    number("HOFFSET", 61),
    number("VOFFSET", 62),
    percent("INTERTILE", 63),
    numbers("LFIT", 64),
    number("NROWS NROW DOWN DOWN$", 67),
    number("NCOLS NCOL ACROSS ACROSS$", 68),
    name_or_text("FONT", 69, 256),
    name_or_text("INFONT", 70, 256),
    // Text heights divide the layout's spacings: a plot has none at zero or below.
    positive("HEIGHT", 77),
    positive("INHEIGHT", 78),
    name8("CCENSOR", 79),
    number("JITTER", 91),
    names8("CENCOLOR", 101),
    names8("CENSYMBOL", 102),
};

// PROBPLOT and RPLOT both take this list together with the common fit and graph options, so a new
// id must be free in all of those and in kProbOwn and kRelOwn. PCONFPLT sets its flag 48 and also
// stores 2 into slot 109, which is what NPINTERVALS=POINTWISE stores there. SHOWMULTIPLES works
// with or without a name in parentheses.
constexpr grammar_option kPlotShared[] = {
    opt("SHOWMULTIPLES", VF_OPT_PAREN, act(ACT_SET_FLAG, 1), act(ACT_STORE_VALUE, 113, SK_NAME)),
    flag("NOPPOS", 2),
    flag("ROTATE", 19),
    flag("NOFITLINE NOFIT", 20),
    flag("NOPPLEGEND", 24),
    flag("NOPTICK NOPROBTICK", 25),
    flag("NOPLABEL NOPROBLABEL", 26),
    flag("NOLLABEL NOLIFELABEL", 27),
    flag("MPGRID", 34),
    flag("PPLOT", 38),
    flag("NORPLEGEND", 39),
    opt("PCONFPLT", VF_NONE, act(ACT_SET_FLAG, 48), act(ACT_STORE_CONSTANT, 109, 2)),
    flag("BOXPLOT", 54),
    flag("NOLTICK NOLIFETICK", 55),
    flag("NOSTICK NOSTRESSTICK", 56),
    flag("NOSLABEL NOSTRESSLABEL", 57),
    flag("NOEXCLUDE NOEXCLUDE$", 63),
    or_choices(name8("PPLEGEND PPLOTLEGEND", 29), kLegendNone24),
    name8("CFRAMENLEG", 40),
    numbers("LAXIS", 50),
    text("PAXISLABEL", 51, 40),
    ranged(number("NTICK", 56), RC_CLOSED, 1, 100),
    percent("PCTUPPER PUPPER", 57),
    percent("PCTLOWER PLOWER", 58),
    number("LIFEUPPER LUPPER", 59),
    number("LIFELOWER LLOWER", 60),
    names8("CFIT", 65),
    number("WFIT", 66),
    choice("PPOS", 92, kPposChoices),
    numbers("DEFPCTLIST DEFPCTLIST$", 99),
    choice("NPINTERVALS", 109, kNpintervalChoices),
    choice("PINTERVALS", 110, kPintervalChoices),
    names8("PPOSSYMBOL", 121),
    names8("PPOSCOLOR", 122),
    positive("NPOINTS", 123),
    with_modifiers(numbers("LREF LIFEREF", 125), kIntersectH),
    labels("LREFLABELS LREFLABEL LREFLAB", 126),
    with_modifiers(numbers("PREF PROBREF", 127), kIntersectV),
    labels("PREFLABELS PREFLABEL PREFLAB", 128),
};

// Ids here may repeat those of kRelOwn because no statement takes both lists: flag 14 is OVERLAY
// on PROBPLOT and PLOTFIT on RPLOT.
constexpr grammar_option kProbOwn[] = {
    flag("OVERLAY", 14),
    flag("NOINSET", 46),
    flag("CENBIN", 52),
    choice("FITTYPE FIT", 12, kFitProb),
    // A probability plot has no relation legend to name: NONE is all it takes.
    choice("RPLEGEND RPLOTLEGEND", 76, kLegendNone39),
};

// These are the values of PLOTDATA= on RPLOT. NONE has a code of its own, so it differs from a
// zeroed setting.
constexpr grammar_option kPlotdataChoices[] = {value("DATA", 1), value("BOXES", 2), value("MEDIANS", 3),
                                              value("NONE", 4)};

// PLOTFIT sets flag 14 and can carry a list of numbers into slot 75, so the flag tells that it was
// given even when the list is empty. RPLEGEND= takes a legend name or NONE here, while PROBPLOT
// accepts just NONE.
constexpr grammar_option kRelOwn[] = {
    opt("PLOTFIT", VF_TRAILING, act(ACT_SET_FLAG, 14), act(ACT_STORE_LIST, 75, SK_NUMBERS)),
    choice("FITTYPE FIT", 12, kFitRel),
    choice("RELATION", 71, kRelationChoices),
    number("STRESSUPPER SUPPER", 72),
    number("STRESSLOWER SLOWER", 73),
    number("NSTRESSTICK NSTICK", 74),
    or_choices(name8("RPLEGEND RPLOTLEGEND", 76), kLegendNone39),
    number("BOXWIDTHSCALE BOXWIDTHSCALE$", 81),
    number("BOXWIDTH BOXWIDTH$", 82),
    name8("CBOXES CBOX CBOX$ CB CB$", 83),
    name8("CBOXFILL", 84),
    number("LBOXES", 85),
    [] {
      // choice() builds an option that needs a value. Changing the form afterwards lets PLOTDATA
      // stand alone as well as with one of its values.
      grammar_option o = choice("PLOTDATA TYPE TYPE$", 90, kPlotdataChoices);
      o.form = VF_OPT_VALUE;
      return o;
    }(),
    numbers("SREF", 93),
    number("LSREF", 94),
    name8("CSREF CS CS$", 95),
    labels("SREFLABELS SREFLABEL SREFLABEL$ SREFLAB SREFLAB$", 96),
    label_position("SREFLABPOS", 97),
    names8("CPLOTFIT", 100),
    names8("RCENSYMBOL", 114),
    names8("RCENCOLOR", 115),
    numbers("LPLOTFIT", 116),
    percent("PCNTLLOWER", 119),
    percent("PCNTLUPPER", 120),
};

// ---- MCFPLOT ------------------------------------------------------------------

constexpr grammar_option kVarianceChoices[] = {value("NELSON", 1), value("INDINC", 2), value("LAWLESS", 3),
                                              value("POISSON", 4)};
// Each answer names its own slot, 127, which is why JOIN= is given -1 in the list below. YES
// stores 2 and NO stores 1, so both differ from a slot left at zero.
constexpr grammar_option kJoinChoices[] = {constant("YES", 127, 2), constant("NO", 127, 1)};
constexpr grammar_option kStepSub[] = {choice("JOIN", -1, kJoinChoices)};
// JOIN is both a choice here and the name of an option inside STEP(JOIN=YES). The first stores 2
// into slot 125; the second stores into slot 127 and leaves STEP's own 1 in 125.
constexpr grammar_option kInterpolateChoices[] = {value("NONE", 0), with_sub(value("STEP", 1), kStepSub),
                                                 value("JOIN", 2)};
// MCFLEGEND=NONE sets the same flag as NOLEGEND.
constexpr grammar_option kMcfNone[] = {flag("NONE", 24)};

// MCFPLOT takes this list and the graph options but not the common fit options, so low slots are
// free for other uses: 6 to 8 are CONFIDENCE=, HLOWER= and HUPPER= here, but LOCATION=, SCALE= and
// SHAPE= on ANALYZE. CFIT= also differs: here it is another spelling of PLOTCOLOR=, slot 122,
// while on the other plots it has slot 65.
constexpr grammar_option kMcfOptions[] = {
    flag("LOGLOG LLOG", 1),
    flag("NOVARIANCE NOVAR", 2),
    flag("VARMETHOD2", 3),
    flag("OVERLAY", 14),
    flag("MISSING1", 16),
    flag("MISSING2", 17),
    flag("NOLEGEND", 24),
    flag("NOVTICK", 25),
    flag("NOVLABEL", 26),
    flag("NOHLABEL", 27),
    flag("MCFDIFF MCFDIFFS", 30),
    flag("INDINC", 36),
    flag("LOGINTERVALS", 37),
    flag("NOINSET", 46),
    flag("CENBIN", 52),
    flag("NOHTICK", 55),
    flag("NOCENPRINT NOCENPRINT$", 56),
    probability("CONFIDENCE CONF", 6),
    number("HLOWER HLO", 7),
    number("HUPPER HUP", 8),
    choice("ORDER1", 9, kOrderChoices),
    choice("ORDER2", 10, kOrderChoices),
    number("NHTICK", 11),
    number("NVTICK", 12),
    or_choices(name8("MCFLEGEND MLEGEND", 29), kMcfNone),
    number("VLOWER VLO", 45),
    number("VUPPER VUP", 46),
    numbers("VAXIS", 47),
    numbers("HAXIS", 50),
    text("VAXISLABEL", 51, 40),
    names8("PLOTSYMBOL", 121),
    names8("PLOTCOLOR CFIT", 122),
    choice("VARIANCE", 124, kVarianceChoices),
    choice("INTERPOLATE I", 125, kInterpolateChoices),
    numbers("NRISK", 126),
};

// ---- MODEL and LOGSCALE --------------------------------------------------------

constexpr grammar_option kModelLinit[] = {flag("LINIT", 1)};
// MODEL needs its own three lists because its flags 42 and 43 are NOCS and XCENTER, not SCINIT and
// SHINIT as in the common fit options.
constexpr grammar_option kModelScinit[] = {flag("SCINIT", 3)};
constexpr grammar_option kModelShinit[] = {flag("SHINIT", 10)};
// The options inside OBSTATS(...) store into the MODEL statement itself, so their ids must stay
// clear of those in kModelOptions. Flag 21 is DRESID and slot 21 is RESIDADJ=, which do not
// collide.
constexpr grammar_option kObstats[] = {
    flag("CENSOR CEN", 13),
    flag("XBETA", 15),
    flag("SURVIVAL SURV", 16),
    flag("RESID", 18),
    flag("SRESID", 19),
    flag("GRESID", 20),
    flag("DRESID", 21),
    flag("ADJRESID", 22),
    number("RESIDADJ", 21),
    number("RESIDALPHA RALPHA", 22),
    one_variable("CONTROL", 23),
    numbers("Q QUANTILE QUANTILES", 24),
};

// Many names are the same as in the common fit options but their ids are not: CONVERGE= is slot 7
// here and 14 there, MAXITER= is 8 here and 13 there. Code that reads options by id therefore
// cannot be shared between MODEL and the analysis statements.
constexpr grammar_option kModelOptions[] = {
    flag("COVB", 4),
    flag("CORRB", 5),
    flag("DEBUG DEBUG$", 6),
    flag("LRCL PLCL", 7),
    flag("WALDCL NORMALCL", 8),
    flag("ITPRINT", 9),
    with_sub(flag("OBSTATS", 12), kObstats),
    flag("READOUT", 41),
    flag("NOCS NOCS$", 42),
    flag("XCENTER XCENTER$", 43),
    flag("NOINT", 44),
    positive("CONVERGE", 7),
    count("MAXITER MAXIT", 8, 0),
    positive("SINGULAR", 9),
    with_modifiers(number("INTERCEPT LOCATION", 11), kModelLinit),
    with_modifiers(number("SCALE", 12), kModelScinit),
    number("THRESHOLD T", 13),
    choice("ORDER", 14, kModelOrderChoices),
    probability("CONFIDENCE CONF", 19),
    with_modifiers(number("SHAPE", 20), kModelShinit),
    numbers("INITIAL", 25),
    // Up to three relations, each with its covariate: slots 26/32, 30/33, 35/34.
    [] {
      // The two numbers of each action are a pair of slots here, not a slot and a constant to
      // store in it. The second relation written goes into slot 30 and its covariate into 33.
      grammar_option o = opt("RELATION", VF_RELATIONS, act(ACT_STORE_CONSTANT, 26, 32),
                             act(ACT_STORE_CONSTANT, 30, 33), act(ACT_STORE_CONSTANT, 35, 34));
      o.choices = kModelRelationChoices;
      // Worked out from the array, so a relation added to the list is counted without a change
      // here.
      o.choice_count = sizeof kModelRelationChoices / sizeof kModelRelationChoices[0];
      return o;
    }(),
    probability("PSTABLE", 27),
    positive("CONVH", 28),
};

// NOINT is flag 2 and INTERCEPT= is slot 2. Slot 1 is left out of the list because the statement's
// effects are stored there.
constexpr grammar_option kLogscaleOptions[] = {
    flag("INTINIT", 1),
    flag("NOINT", 2),
    number("INTERCEPT", 2),
    numbers("INITIAL", 3),
};

// ---- FMODE, MAKE, INSET ----------------------------------------------------------

constexpr grammar_option kFmodeModes[] = {flag("ELIMINATE", 1), flag("KEEP", 2), flag("COMBINE", 3)};
// read_fmode_statement tests these three flags in this order, so renumbering them changes which
// mode a statement selects.
constexpr grammar_option kFmodeNone[] = {flag("NONE", 5)};
// PARM and COV set flags 6 and 7, but the longer PARMS and COVS are accepted and leave no trace.
// LEGEND=NONE sets flag 5 just as NOLEGEND does. The variable and the mode values are not options:
// they come from the statement's body, in slots 11 and 12.
constexpr grammar_option kFmodeOptions[] = {
    flag("PLOTMODES", 4),
    flag("NOLEGEND", 5),
    flag("PARM", 6),
    flag("COV", 7),
    or_choices(name8("LEGEND", 3), kFmodeNone),
    ignored("PARMS"),
    ignored("COVS"),
};

// Slot 1 holds the table name from the statement's body, so OUT= starts at 2. read_make_statements
// relies on both numbers.
constexpr grammar_option kMakeOptions[] = {
    opt("OUT", VF_EQUALS, act(ACT_OUT_DATA_SET, 2)),
    flag("NOPRINT", 1),
};

// An inset item stores no value of its own, just its code, and slot 1 takes the codes.
constexpr grammar_option item(const char* names, int16_t code) {
  return opt(names, VF_NONE, act(ACT_ITEM_CODE, 1, code));
}
// The three parameter lists share one numbering in which SCALE occurs twice: it is 2 here, beside
// SHAPE, and 1 in the lists with a LOCATION. The code alone thus tells which of the two scales is
// meant.
constexpr grammar_option kInsetExpWeibull[] = {item("SCALE", 2), item("SHAPE", 3), item("THRESHOLD", 4),
                                              item("MEAN", 5)};
constexpr grammar_option kInsetLocation[] = {item("LOCATION", 0), item("SCALE", 1), item("MEAN", 5)};
// Adds THRESHOLD to the location and scale pair, for the three log distributions; NORMAL, EXTREME
// and LOGISTIC have none.
constexpr grammar_option kInsetLogLocation[] = {item("LOCATION", 0), item("SCALE", 1), item("THRESHOLD", 4),
                                               item("MEAN", 5)};
// Plain items use 0 to 13 and distributions start at 50. The distribution codes are not those of
// kDistributions: WEIBULL is 54 here and 2 there. Nested codes overlap the plain ones, 3 being
// NUNITS at this level and SHAPE inside WEIBULL(...), so a code has to be read together with its
// level.
constexpr grammar_option kInsetItems[] = {
    item("UNCENSORED NFAIL", 0),
    item("RIGHT", 1),
    item("CONFIDENCE", 2),
    item("NUNITS", 3),
    item("NEVENTS", 4),
    item("NUNITS1", 5),
    item("NEVENTS1", 6),
    item("NUNITS2", 7),
    item("NEVENTS2", 8),
    item("FIT", 9),
    item("RSQUARE", 10),
    item("LEFT", 11),
    item("INTERVAL", 12),
    item("N", 13),
    with_sub(item("EXPONENTIAL EXP EXP$", 50), kInsetExpWeibull),
    with_sub(item("WEIBULL", 54), kInsetExpWeibull),
    with_sub(item("EXTREME EV", 51), kInsetLocation),
    with_sub(item("NORMAL", 52), kInsetLocation),
    with_sub(item("LOGISTIC LOGIT", 56), kInsetLocation),
    with_sub(item("LOGNORMAL LNORM", 53), kInsetLogLocation),
    with_sub(item("LOGLOGISTIC LLOGIT LLOGISTIC", 57), kInsetLogLocation),
    with_sub(item("LOGNORMAL10 LNORM10", 58), kInsetLogLocation),
};
// Modifiers of POSITION=, telling the units of its coordinates.
constexpr grammar_option kPositionUnits[] = {flag("DATA", 2), flag("PERCENT", 3)};
// POSITION= takes a name, stored into slot 2, or a pair of coordinates, stored into slots 15 and
// 16, so a reader has to look at both places. REFPOINT= uses slot 17, the highest id this
// statement allows.
constexpr grammar_option kInsetOptions[] = {
    with_modifiers(opt("POSITION POS POS$", VF_EQUALS, act(ACT_STORE_VALUE, 2, SK_NAME),
                       act(ACT_STORE_VALUE, 15, SK_NUMBER), act(ACT_STORE_VALUE, 16, SK_NUMBER)),
                   kPositionUnits),
    text("HEADER", 3, 40),
    name_or_text("FONT", 4, 256),
    positive("HEIGHT", 5),
    name8("CFRAME CFR CFR$", 6),
    name8("CTEXT CT CT$", 7),
    name8("CFILL", 8),
    name8("CHEADER CH CH$", 9),
    name8("CFILLH", 12),
    name8("REFPOINT RP RP$", 17),
    flag("NOFRAME", 1),
};

// Fills the option lists a statement does not use: a null pointer with a count of 0.
constexpr grammar_option_list kNone{nullptr, 0};

// highest_id is the largest id the statement's options may use, so an option with a larger one
// needs this raised too. It is -1 for statements that keep nothing themselves. The rest of the
// record starts zeroed, which leaves the option lists empty.
constexpr grammar_statement statement(const char* names, int16_t highest, uint8_t body) {
  grammar_statement s{};
  s.names = names;
  s.highest_id = highest;
  s.body = body;
  return s;
}

// The slot belongs to the procedure statement, not to the one being described, hence the -1.
// UNITID with slot 10 is what procedure_setup reads back as kSlotUnitid.
constexpr grammar_statement vars_into_proc(const char* names, int16_t slot, uint8_t kind) {
  grammar_statement s = statement(names, -1, BODY_VARS);
  s.body_slot = slot;
  s.body_kind = kind;
  return s;
}

// Up to five option lists are joined in one statement and share its ids, so no two of them may use
// the same flag or slot for different things. PROBPLOT fills all five places; one more list would
// need a wider grammar_statement.
constexpr grammar_statement response(const char* names, int16_t highest, uint16_t forms, grammar_option_list a,
                                     grammar_option_list b = kNone, grammar_option_list c = kNone,
                                     grammar_option_list d = kNone, grammar_option_list e = kNone) {
  grammar_statement s = statement(names, highest, BODY_RESPONSE);
  s.response_forms = forms;
  s.option_lists[0] = a;
  s.option_lists[1] = b;
  s.option_lists[2] = c;
  s.option_lists[3] = d;
  s.option_lists[4] = e;
  return s;
}

// Replaces the first option list, so it suits statements made by statement() or vars_into_proc().
// On a response statement it would drop the first list passed there.
constexpr grammar_statement with_options(grammar_statement s, grammar_option_list a) {
  s.option_lists[0] = a;
  return s;
}
// Sets the body slot as well as the items, even when no slot is passed: used on a statement that
// already has one, it would reset it to 0. LOGSCALE passes no items and uses it for the slot
// alone.
constexpr grammar_statement with_items(grammar_statement s, grammar_option_list items, int16_t slot = 0) {
  s.items = items;
  s.body_slot = slot;
  return s;
}

}  // namespace

// A constexpr variable at namespace scope has internal linkage by default. Declaring it extern
// first gives it external linkage, so that other files can link to it.
extern const grammar_statement kGrammarStatements[];
// A new spelling of an analysis or plot statement must also be recognized by kind_of in the main
// loop and by the keyword tests in setup.cpp, or the statement would parse and then not run.
// ANALYZE alone has RF_OPTIONAL, so it may be written without a response. The procedure statement
// allows ids up to 14 because the TRUNCATE= of CLASS is stored there too.
constexpr grammar_statement kGrammarStatements[] = {
    with_options(statement("DURVOMATICS", 14, BODY_PROC), list(kProcOptions)),
    statement("BY", -1, BODY_BY),
    with_options(vars_into_proc("CLASS CLASSES", 2, SK_VARIABLES), list(kClassOptions)),
    vars_into_proc("FREQ FREQUENCY", 6, SK_ONE_VARIABLE),
    vars_into_proc("NENTER", 7, SK_ONE_VARIABLE),
    vars_into_proc("EXPOSURE", 8, SK_ONE_VARIABLE),
    vars_into_proc("UNITID", 10, SK_ONE_VARIABLE),
    with_items(statement("DISTRIBUTION DIST D", -1, BODY_CHOICE), list(kDistributions), 9),
    response("ANALYZE", 110, RF_OPTIONAL | RF_LABEL | RF_SINGLE | RF_CENSORED | RF_INTERVAL | RF_TRIALS, list(kFitCommon),
             list(kProbAnalyze), list(kAnalyzeOwn)),
    response("PROBPLOT PPLOT", 130, RF_LABEL | RF_SINGLE | RF_CENSORED | RF_INTERVAL | RF_TRIALS, list(kFitCommon),
             list(kProbAnalyze), list(kPlotShared), list(kProbOwn), list(kGraphCommon)),
    response("RPLOT RELATIONPLOT", 130,
             RF_LABEL | RF_SINGLE | RF_CENSORED | RF_INTERVAL | RF_ONE_GROUP | RF_COVARIATE, list(kFitCommon),
             list(kPlotShared), list(kRelOwn), list(kGraphCommon)),
    response("MCFPLOT MPLOT", 130, RF_LABEL | RF_CENSORED | RF_MCF, list(kMcfOptions), list(kGraphCommon)),
    response("MODEL", 35, RF_SINGLE | RF_CENSORED | RF_INTERVAL | RF_EFFECTS | RF_RIGHT_IN_5, list(kModelOptions)),
    with_items(with_options(statement("LOGSCALE", 5, BODY_EFFECTS), list(kLogscaleOptions)), kNone, 1),
    with_items(with_options(statement("FMODE FMODES", 15, BODY_FMODE), list(kFmodeOptions)), list(kFmodeModes)),
    with_options(statement("MAKE", 3, BODY_MAKE), list(kMakeOptions)),
    with_items(with_options(statement("INSET", 17, BODY_INSET), list(kInsetOptions)), list(kInsetItems), 1),
};
// Declared extern first for the same linkage reason as the table.
extern const uint16_t kGrammarStatementCount;
constexpr uint16_t kGrammarStatementCount = sizeof kGrammarStatements / sizeof kGrammarStatements[0];
