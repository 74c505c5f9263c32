# Refused and unanswered requests: each diagnostic, line and column.
$PRH node --decode
