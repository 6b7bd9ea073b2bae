// The relations between a stress and the location of a life distribution:
// each maps the stress to the scale on which the location is linear in it.
// Outside its domain, or for a missing stress, a transform gives the missing
// value (the linear one passes every value through).
#pragma once
#include <cstdint>

#include "frame/statement_settings.h"

struct proc_context;

double relation_arrhenius(double x);   // 1000 / (x + 273.15)
double relation_linear(double x);      // x
double relation_power(double x);       // ln x
double relation_arrhenius2(double x);  // 11605 / (x + 273.15)
double relation_logistic(double x);    // ln(x / (1 - x))

// The transform of a relation code (1 to 5) and the message of its label;
// null and 0 for another code.
relation_transform_fn relation_transform_of(int32_t relation_code, uint32_t* label_message);

// Orders the relation plot's row store by its first two doubles. 0, or 1
// after a failure (logged); the old store is replaced only after the sort.
int32_t sort_relation_plot_store(proc_context* ctx);
