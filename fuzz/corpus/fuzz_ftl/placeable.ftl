key = {$n} placeable
