// Tests are not product code: a direct call is allowed here.
EC_GROUP* Reference() { return EC_GROUP_new_by_curve_name(1172); }
