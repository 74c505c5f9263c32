# The built-in node's parameters, values, texts and units.
$PRH tables
